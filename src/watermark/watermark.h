#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "watermark/render_item.h"
#include "watermark/watermark_behaviour.h"

namespace vantorix {

// The one object through which the overlay moves the watermark. It keeps the
// canvas and text sizes and the speed, owns the current behaviour, and at a
// fixed period gives the behaviour a new random start or, in random mode,
// replaces it with one picked at random.
//
// The overlay calls it from the main thread only: once setCanvasDimensionWithWidth
// and setBehaviourType(0); then on every tick updateWithDelta, then
// setTextDimensionsWithWidth with the measured text, then getRenderList.
// None of the setters informs the behaviour: new sizes reach it with the next
// update, reset or render list.
class Watermark {
 public:
  // Draws from `random`: the operating system's unless one is handed in.
  explicit Watermark(std::shared_ptr<platform::RandomSource> random = platform::RandomSource::system())
      : _random(std::move(random)) {}

  void setSpeed(float speed);  // canvas units per second
  float getSpeed() const;
  void setChangePositionTimer(float seconds);  // the period
  float getChangePositionTimer() const;
  float getChangePositionCounter() const;  // seconds accumulated toward the period

  void setCanvasDimensionWithWidth(float width, float height);
  float getCanvasWidth() const;
  float getCanvasHeight() const;
  void setTextDimensionsWithWidth(float width, float height);
  float getTextWidth() const;
  float getTextHeight() const;

  // True once setBehaviourType has been called, whatever its argument.
  bool isBehaviourSet() const;

  // 0, 1 and 2 install a new ticker, bouncing copy or ten-row ticker (a new
  // object even when the type is the current one); 3 enters random mode for
  // good and installs one of the three picked at random; any other value keeps
  // the current behaviour. Then the current behaviour, if any, is reset.
  void setBehaviourType(std::int32_t type);

  // The type number of the current behaviour (0 when there is none).
  std::int32_t getBehaviourType() const;

  // Advances time by delta seconds and moves the copies by speed × delta. When
  // the period falls due the behaviour is reset after the move or, in random
  // mode, replaced without moving.
  void updateWithDelta(float delta);

  // The current behaviour's fresh render list; none without a behaviour.
  std::optional<std::vector<RenderItem>> getRenderList() const;

 private:
  void resetBehaviour();

  float _speed = 70.0f;
  float _changePositionTimer = 60.0f;
  float _changePositionCounter = 0.0f;
  bool _changeBehaviour = false;  // true only inside an update in which the period fell due
  bool _randomiseBehaviour = false;
  std::int32_t _behaviourType = 0;
  std::shared_ptr<platform::RandomSource> _random;
  std::shared_ptr<WatermarkBehaviour> _behaviour;  // owned; replaced whole
  bool _behaviourSet = false;
  float _textWidth = 0;
  float _textHeight = 0;
  float _canvasWidth = 0;
  float _canvasHeight = 0;
};

}  // namespace vantorix
