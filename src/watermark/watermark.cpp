#include "watermark/watermark.h"

#include "platform/runtime/random_source.h"
#include "watermark/watermark_dvd.h"
#include "watermark/watermark_multiline_ticker.h"
#include "watermark/watermark_ticker.h"

namespace vantorix {

void Watermark::setSpeed(float speed) { _speed = speed; }
float Watermark::getSpeed() const { return _speed; }
void Watermark::setChangePositionTimer(float seconds) { _changePositionTimer = seconds; }
float Watermark::getChangePositionTimer() const { return _changePositionTimer; }
float Watermark::getChangePositionCounter() const { return _changePositionCounter; }

void Watermark::setCanvasDimensionWithWidth(float width, float height) {
  _canvasWidth = width;
  _canvasHeight = height;
}
float Watermark::getCanvasWidth() const { return _canvasWidth; }
float Watermark::getCanvasHeight() const { return _canvasHeight; }

void Watermark::setTextDimensionsWithWidth(float width, float height) {
  _textWidth = width;
  _textHeight = height;
}
float Watermark::getTextWidth() const { return _textWidth; }
float Watermark::getTextHeight() const { return _textHeight; }

bool Watermark::isBehaviourSet() const { return _behaviourSet; }

void Watermark::setBehaviourType(std::int32_t type) {
  _behaviourSet = true;
  // Compared unsigned, so every negative number is out of range.
  switch (static_cast<std::uint32_t>(type)) {
    case 0:
      _behaviour = std::make_shared<WatermarkTicker>(_random);
      break;
    case 1:
      _behaviour = std::make_shared<WatermarkDVD>(_random);
      break;
    case 2:
      _behaviour = std::make_shared<WatermarkMultilineTicker>(_random);
      break;
    case 3: {
      _randomiseBehaviour = true;
      const auto pick = _random->uniform(3);
      setBehaviourType(static_cast<std::int32_t>(pick));
      break;
    }
    default:
      break;
  }
  if (_behaviour) _behaviourType = _behaviour->getBehaviourType();
  // For type 3 this is the second reset in a row: the ticker draws its row
  // again, the other two ignore it.
  resetBehaviour();
}

std::int32_t Watermark::getBehaviourType() const { return _behaviourType; }

void Watermark::updateWithDelta(float delta) {
  _changePositionCounter = _changePositionCounter + delta;
  // Reduced by one period only, even when the counter is still past it: a
  // delta longer than the period makes every update due.
  if (_changePositionCounter >= _changePositionTimer) {
    _changePositionCounter = _changePositionCounter - _changePositionTimer;
    _changeBehaviour = true;
  }
  if (_changeBehaviour && _randomiseBehaviour) {
    setBehaviourType(3);
    _changeBehaviour = false;
    return;
  }
  if (_behaviour) {
    const float speed = _speed * delta;
    _behaviour->updateWithSpeed(speed, _canvasWidth, _canvasHeight, _textWidth, _textHeight);
  }
  // The move comes first, so the tick on which the period falls due already
  // shows the new start.
  if (_changeBehaviour) resetBehaviour();
  _changeBehaviour = false;
}

std::optional<std::vector<RenderItem>> Watermark::getRenderList() const {
  if (!_behaviour) return std::nullopt;
  return _behaviour->getRenderListWithWidth(_canvasWidth, _canvasHeight, _textWidth,
                                            _textHeight);
}

void Watermark::resetBehaviour() {
  if (_behaviour) {
    _behaviour->resetWithWidth(_canvasWidth, _canvasHeight, _textWidth, _textHeight);
  }
}

}  // namespace vantorix
