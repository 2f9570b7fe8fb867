#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/random_source.h"

#include "watermark/render_item.h"

namespace vantorix {

// A motion pattern of the watermark copies: it keeps their position state,
// moves them one step at a time, puts them at a random start and lists where
// to draw them. A behaviour never stores the canvas or text size; every call
// uses the values passed to it. Used from one thread only.
//
// The arithmetic is in single precision, widened to double only where noted,
// and the project is built without fused multiply-adds: positions must come out
// the same on every device.
class WatermarkBehaviour {
 public:
  virtual ~WatermarkBehaviour() = default;

  // The gap on each side of a copy: 30 units per 1080 units of canvas height,
  // truncated toward zero.
  std::int32_t getSpacerWidth(float height) const;

  // 0 for the ticker, 1 for the bouncing copy, 2 for the ten-row ticker.
  virtual std::int32_t getBehaviourType() const;

  // Moves the copies by speed canvas units (the distance of this step).
  virtual void updateWithSpeed(float speed, float width, float height, float textWidth,
                               float textHeight);

  // Puts the copies at a random start (where the behaviour accepts one).
  virtual void resetWithWidth(float width, float height, float textWidth, float textHeight);

  // A fresh list of fresh items; the caller owns it.
  virtual std::vector<RenderItem> getRenderListWithWidth(float width, float height,
                                                         float textWidth,
                                                         float textHeight) const;

  // The four operations above throw NotImplemented on the base itself.

 protected:
  // Draws from `random`: the operating system's unless one is handed in.
  explicit WatermarkBehaviour(std::shared_ptr<platform::RandomSource> random = platform::RandomSource::system())
      : _random(std::move(random)) {}

  // A whole-number top edge drawn at random so that a text of textHeight lies
  // between 10 % and about 90 % of the canvas height. When no such row exists
  // (a text of about 80 % of the height or more, or no height at all) the top
  // edge is the 10 % margin. Always draws one number from the random source.
  float randomRow(float height, float textHeight) const;

  platform::RandomSource& random() const { return *_random; }

  // Appends one row of copies from offset x0 at top edge y: copies stand one
  // text width plus two spacers apart, up to the canvas's right edge, and a
  // row always has at least two. A row whose copies would not move right (a
  // distance of zero or less, or one too small to change the position) stops
  // there, so the listing always ends.
  void appendRow(std::vector<RenderItem>& items, float x0, float y, float width, float height,
                 float textWidth) const;

 private:
  std::shared_ptr<platform::RandomSource> _random;
};

}  // namespace vantorix
