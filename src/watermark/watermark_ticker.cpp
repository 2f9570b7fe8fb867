#include "watermark/watermark_ticker.h"

namespace vantorix {

std::int32_t WatermarkTicker::getBehaviourType() const { return 0; }

void WatermarkTicker::updateWithSpeed(float speed, float, float, float textWidth, float) {
  _x = _x - speed;
  // A copy standing exactly at -textWidth is still listed; the restart comes
  // only once it is strictly beyond.
  if (_x < -textWidth) _x = 0;
}

void WatermarkTicker::resetWithWidth(float, float height, float, float textHeight) {
  _x = 0;
  _y = randomRow(height, textHeight);
}

std::vector<RenderItem> WatermarkTicker::getRenderListWithWidth(float width, float height,
                                                                float textWidth, float) const {
  std::vector<RenderItem> items;
  items.reserve(2);  // a row lists at least two copies
  appendRow(items, _x, _y, width, height, textWidth);
  return items;
}

}  // namespace vantorix
