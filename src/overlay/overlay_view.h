#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"
#include "platform/text/font.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "watermark/render_item.h"
#include "watermark/watermark.h"

namespace vantorix {

namespace platform {
class Platform;
}

// The transparent view the facade lays over the whole game screen. It has two
// jobs, each off until the host turns it on and then on for good:
//
// - Touches (showTouches): a white translucent marker under every finger, from
//   a pool of ten made once, and each finger's moves and its release recorded
//   through the input-event sink it was given. Touches always go on to the base
//   class first, so the views and controller beneath still receive them.
// - Watermark (showWatermark): fifteen times a second, copies of one line of
//   text (from the text source it was given: the time and the player
//   identifier) placed where the Watermark controller says, one label per copy.
//
// Always owned through std::shared_ptr; the overlay owns its markers, labels,
// controller and timer. Main thread only.
class OverlayView : public platform::View {
 public:
  static constexpr std::size_t kMarkerCount = 10;
  static constexpr double kMarkerSize = 24.0;
  // The watermark tick: 1/15 second, rounded to the clock's resolution.
  static constexpr platform::Clock::Duration kWatermarkInterval{66'666'667};

  // Takes each touch event's values (main thread).
  using InputEventSink = std::function<void(const std::vector<std::int32_t>&)>;
  // Gives the watermark's text at each tick.
  using TextSource = std::function<std::string()>;

  // Its timer and random draws are `platform`'s, which outlives it.
  OverlayView(platform::Platform& platform, platform::Rect frame, InputEventSink inputEvents, TextSource watermarkText);

  // Turns touch markers and touch recording on and captures the screen size
  // that positions are scaled against. May be called again to capture anew.
  void showTouches();
  // Starts the watermark; later calls do nothing.
  void showWatermark();
  // One watermark tick (the timer's action).
  void timerFired(platform::Timer* timer);
  // The label step of a tick: one label per item of `list` showing `text`,
  // sized as the controller's text. Labels are added or dropped at the end of
  // the list only; the rest are reused in list order. Needs showWatermark first.
  void showRenderList(std::vector<RenderItem> list, const std::string& text);

  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  // A cancelled touch gives its marker back and records nothing.
  void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

  // --- Read-only views of the state, for the backend and the tests ---
  bool touchesEnabled() const { return _enableTouches; }
  bool watermarkEnabled() const { return _enableWatermark; }
  // The markers in the order they were made; a marker's index is its number
  // in the touch events.
  const std::array<std::shared_ptr<platform::View>, kMarkerCount>& markers() const { return _markers; }
  const std::vector<std::shared_ptr<platform::Label>>& textViews() const { return _textViews; }
  const std::optional<std::vector<RenderItem>>& renderItems() const { return _renderItems; }
  const std::optional<platform::Font>& font() const { return _font; }
  const std::shared_ptr<platform::Timer>& timer() const { return _timer; }
  const Watermark& watermark() const { return _watermark; }
  // For tools and benchmarks that try the other motions.
  Watermark& watermark() { return _watermark; }
  std::int32_t capturedWidth() const { return _width; }
  std::int32_t capturedHeight() const { return _height; }

 private:
  void captureScreenSize();
  // The marker's number, or -1 for none.
  std::int32_t markerIndex(const platform::View* marker) const;
  // Takes a touch's marker off the screen and back to the end of the pool.
  void releaseMarker(const std::shared_ptr<platform::Touch>& touch);
  std::shared_ptr<platform::Label> makeLabel(platform::Rect frame, const std::string& text) const;

  InputEventSink _inputEvents;
  TextSource _watermarkText;
  bool _enableTouches = false;
  bool _enableWatermark = false;
  // The pool: markers no touch is using, taken from the front, given back at
  // the end.
  std::deque<std::shared_ptr<platform::View>> _touchViews;
  // The marker of each marked touch in progress. Keyed by the touch object,
  // held strongly so that its address cannot be reused by a later finger
  // while the entry exists.
  std::unordered_map<std::shared_ptr<platform::Touch>, std::shared_ptr<platform::View>> _touchViewCache;
  std::array<std::shared_ptr<platform::View>, kMarkerCount> _markers;
  platform::Platform& _platform;
  Watermark _watermark;
  std::shared_ptr<platform::Timer> _timer;  // owned: it stops when the overlay goes
  std::optional<std::vector<RenderItem>> _renderItems;
  std::vector<std::shared_ptr<platform::Label>> _textViews;
  std::optional<platform::Font> _font;
  std::int32_t _width = 0;
  std::int32_t _height = 0;
};

}  // namespace vantorix
