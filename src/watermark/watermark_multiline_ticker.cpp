/*
 * Lays ten rows out once, then shifts them left and expands each into copies through appendRow.
 * Before the first reset there are no rows, so updates change nothing and the render list is
 * empty.
 */
#include "watermark/watermark_multiline_ticker.h"

namespace vantorix {

namespace {
constexpr int kRows = 10;
}

std::int32_t WatermarkMultilineTicker::getBehaviourType() const { return 2; }

void WatermarkMultilineTicker::updateWithSpeed(float speed, float, float, float textWidth,
                                               float) {
  for (auto& row : _positions) {
    row.x = row.x - speed;
    // At a text width of 200, an offset of -200 stays and -201 becomes 0; the overshoot is
    // dropped.
    if (row.x < -textWidth) row.x = 0;
  }
}

void WatermarkMultilineTicker::resetWithWidth(float, float height, float, float) {
  if (_initialised) return;
  _initialised = true;
  _positions.clear();
  const float top = static_cast<float>(static_cast<double>(height) * 0.1);
  const float bottom = static_cast<float>(static_cast<double>(height) * 0.9);
  // Ten rows have nine gaps: a height of 1080 gives top 108, bottom 972 and step 96.
  const float step = (bottom - top) / 9.0f;
  float y = top;
  for (int i = 0; i < kRows; ++i) {
    _positions.push_back(Position{0, y});
    y = y + step;
  }
}

std::vector<RenderItem> WatermarkMultilineTicker::getRenderListWithWidth(float width,
                                                                         float height,
                                                                         float textWidth,
                                                                         float) const {
  std::vector<RenderItem> items;
  items.reserve(2 * _positions.size());  // every row lists at least two copies
  for (const auto& row : _positions) appendRow(items, row.x, row.y, width, height, textWidth);
  return items;
}

}  // namespace vantorix
