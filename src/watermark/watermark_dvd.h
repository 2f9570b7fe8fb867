#pragma once

#include "watermark/watermark_behaviour.h"

namespace vantorix {

// A single copy that drifts in a straight line and bounces off the canvas
// edges. The first reset draws its start and direction; every later one is
// ignored, so a new start needs a new object.
class WatermarkDVD : public WatermarkBehaviour {
 public:
  explicit WatermarkDVD(std::shared_ptr<platform::RandomSource> random = platform::RandomSource::system())
      : WatermarkBehaviour(std::move(random)) {}

  std::int32_t getBehaviourType() const override;
  void updateWithSpeed(float speed, float width, float height, float textWidth,
                       float textHeight) override;
  void resetWithWidth(float width, float height, float textWidth, float textHeight) override;
  std::vector<RenderItem> getRenderListWithWidth(float width, float height, float textWidth,
                                                 float textHeight) const override;

 private:
  float _x = 0;   // the copy's left edge
  float _y = 0;   // the copy's top edge
  float _dx = 0;  // displacement per unit of speed, horizontally
  float _dy = 0;  // and vertically
  bool _initialised = false;
};

}  // namespace vantorix
