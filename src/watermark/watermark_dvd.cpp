#include "watermark/watermark_dvd.h"

#include "platform/runtime/random_source.h"
#include "platform/runtime/truncate_to_int32.h"

namespace vantorix {

using platform::truncateToInt32;

namespace {

// One of 256 values from -0.5 to 1.4921875 in steps of 1/128. Most directions
// head right and down; a bounce keeps the magnitude.
float drawDirection(platform::RandomSource& random) {
  const double k = static_cast<double>(random.uniform(256));
  return static_cast<float>(k / 128.0 - 0.5);
}

}  // namespace

std::int32_t WatermarkDVD::getBehaviourType() const { return 1; }

void WatermarkDVD::updateWithSpeed(float speed, float width, float height, float textWidth,
                                   float textHeight) {
  _x = _x + _dx * speed;
  _y = _y + _dy * speed;

  // A text wider than the canvas bounces with half of it showing.
  const float testWidth = textWidth <= width ? textWidth : textWidth / 2.0f;
  const std::int32_t wi = truncateToInt32(testWidth);
  // Only the edge the copy heads for is tested, so a copy still beyond an edge
  // just after its bounce is not turned round again. The position is never
  // clamped, and touching an edge exactly is no bounce.
  if (_dx <= 0 && _x < 0) {
    _dx = -_dx;
  } else if (_dx >= 0 && _x + static_cast<float>(wi) > width) {
    _dx = -_dx;
  }
  if (_dy <= 0 && _y < 0) {
    _dy = -_dy;
  } else if (_dy >= 0 && _y + textHeight > height) {
    _dy = -_dy;
  }
}

void WatermarkDVD::resetWithWidth(float width, float height, float, float textHeight) {
  if (_initialised) return;
  _initialised = true;
  const std::uint32_t r = random().next();
  const std::int32_t w = truncateToInt32(width);
  // The start ignores the text width, so the copy may begin partly beyond the
  // right edge. A canvas under one unit wide has only x = 0.
  _x = w >= 1 ? static_cast<float>(r % static_cast<std::uint32_t>(w)) : 0.0f;
  _y = randomRow(height, textHeight);
  _dx = drawDirection(random());
  _dy = drawDirection(random());
}

std::vector<RenderItem> WatermarkDVD::getRenderListWithWidth(float, float, float, float) const {
  return {RenderItem{_x, _y, 0}};
}

}  // namespace vantorix
