#include "watermark/watermark_behaviour.h"

#include <cmath>
#include <limits>

#include "platform/runtime/random_source.h"
#include "platform/runtime/truncate_to_int32.h"
#include "watermark/not_implemented.h"

namespace vantorix {

using platform::truncateToInt32;

std::int32_t WatermarkBehaviour::getSpacerWidth(float height) const {
  const float q = height / 1080.0f;
  const float p = 30.0f * q;
  return truncateToInt32(p);
}

std::int32_t WatermarkBehaviour::getBehaviourType() const { throw NotImplemented(); }

void WatermarkBehaviour::updateWithSpeed(float, float, float, float, float) {
  throw NotImplemented();
}

void WatermarkBehaviour::resetWithWidth(float, float, float, float) { throw NotImplemented(); }

std::vector<RenderItem> WatermarkBehaviour::getRenderListWithWidth(float, float, float,
                                                                   float) const {
  throw NotImplemented();
}

float WatermarkBehaviour::randomRow(float height, float textHeight) const {
  const double tenth = static_cast<double>(height) * 0.1;
  const std::int32_t margin = truncateToInt32(tenth);
  const std::uint32_t r = _random->next();
  const float room = height - textHeight;
  const std::int32_t range = truncateToInt32(static_cast<double>(room) - 2.0 * tenth);
  if (range < 1) return static_cast<float>(margin);
  // A plain remainder on unsigned values, not a draw without bias: the bias of
  // a range of a few hundred in 2^32 is far below what anyone could see.
  const std::uint32_t y =
      static_cast<std::uint32_t>(margin) + r % static_cast<std::uint32_t>(range);
  return static_cast<float>(y);
}

void WatermarkBehaviour::appendRow(std::vector<RenderItem>& items, float x0, float y, float width,
                                   float height, float textWidth) const {
  const std::int32_t spacer = getSpacerWidth(height);
  // Two spacers as a whole number, added to the text width first: the order of
  // the float additions fixes where every copy lands.
  const float distance =
      textWidth + static_cast<float>(2 * static_cast<std::int64_t>(spacer));
  float cx = x0;
  bool advancing = true;
  for (int k = 0; k < 2 || (advancing && cx < width); ++k) {
    items.push_back(RenderItem{cx, y, 0});
    const float next = cx + distance;
    advancing = next > cx;
    cx = next;
  }
}

}  // namespace vantorix
