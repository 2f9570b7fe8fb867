#pragma once

#include "watermark/watermark_behaviour.h"

namespace vantorix {

// One row of copies at a random height that scrolls to the left. Once the
// first copy has wholly left the canvas the offset restarts at 0. Every reset
// starts the row again at the left edge on a newly drawn row.
class WatermarkTicker : public WatermarkBehaviour {
 public:
  explicit WatermarkTicker(std::shared_ptr<platform::RandomSource> random = platform::RandomSource::system())
      : WatermarkBehaviour(std::move(random)) {}

  std::int32_t getBehaviourType() const override;
  void updateWithSpeed(float speed, float width, float height, float textWidth,
                       float textHeight) override;
  void resetWithWidth(float width, float height, float textWidth, float textHeight) override;
  std::vector<RenderItem> getRenderListWithWidth(float width, float height, float textWidth,
                                                 float textHeight) const override;

 private:
  float _x = 0;  // the row's scroll offset: the left edge of its first copy
  float _y = 0;  // the row's top edge
};

}  // namespace vantorix
