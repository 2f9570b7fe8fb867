#pragma once

#include <vector>

#include "watermark/position.h"
#include "watermark/watermark_behaviour.h"

namespace vantorix {

// Ten evenly spaced rows of copies, from 10 % to 90 % of the canvas height,
// that scroll to the left together. The first reset lays the rows out; every
// later one is ignored, so a new layout needs a new object.
class WatermarkMultilineTicker : public WatermarkBehaviour {
 public:
  explicit WatermarkMultilineTicker(std::shared_ptr<platform::RandomSource> random = platform::RandomSource::system())
      : WatermarkBehaviour(std::move(random)) {}

  std::int32_t getBehaviourType() const override;
  void updateWithSpeed(float speed, float width, float height, float textWidth,
                       float textHeight) override;
  void resetWithWidth(float width, float height, float textWidth, float textHeight) override;
  std::vector<RenderItem> getRenderListWithWidth(float width, float height, float textWidth,
                                                 float textHeight) const override;

 private:
  std::vector<Position> _positions;  // top to bottom
  bool _initialised = false;
};

}  // namespace vantorix
