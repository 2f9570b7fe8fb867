#pragma once

// A phone screen for the overlay's tests, in a kit of the test's own: a window
// on the kit's app whose root controller shows the game's view, the overlay
// laid over it by the kit, touch input fed through that app (hit testing and
// the responder chain), and the input events read back from the real input
// event file in the kit's documents folder.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/input_record.h"
#include "overlay/overlay_view.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix::test {

// The game's view under the overlay: notes every phase it receives.
class GameView : public platform::View {
 public:
  using View::View;
  void touchesBegan(const platform::TouchSet& t, const platform::Event&) override { note("began", t); }
  void touchesMoved(const platform::TouchSet& t, const platform::Event&) override { note("moved", t); }
  void touchesEnded(const platform::TouchSet& t, const platform::Event&) override { note("ended", t); }
  void touchesCancelled(const platform::TouchSet& t, const platform::Event&) override { note("cancelled", t); }

  std::vector<std::string> received;

 private:
  void note(const char* phase, const platform::TouchSet& touches) {
    for (const auto& touch : touches) received.push_back(phase + std::string(" ") + std::to_string(touch->fingerId()));
  }
};

using InputEvent = std::vector<std::int32_t>;

class OverlayScreen {
 public:
  struct Options {
    platform::Size screen{390, 844};
    bool showTouches = true;
    bool record = true;  // configure the input event file
  };

  OverlayScreen() : OverlayScreen(Options{}) {}
  explicit OverlayScreen(Options options) {
    app().screen().setBounds({{0, 0}, options.screen});
    const platform::Rect bounds = app().screen().bounds();
    window = std::make_shared<platform::Window>(bounds);
    controller = std::make_shared<platform::ViewController>();
    game = std::make_shared<GameView>(bounds);
    controller->setView(game);
    window->setRootViewController(controller);
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(window);
    app().setDelegate(delegate);

    if (options.record) {
      sdk().initialiseEventsWithGameEventUrl(std::nullopt, "http://127.0.0.1:9/input", clock().wallMilliseconds());
      // Let the upload worker finish its first pass and go to sleep on the
      // clock; the tests stay well within its 30 seconds.
      clock().waitForWaiters(1, std::chrono::seconds(10));
    }
    sdk().initialiseOverlay(controller, std::nullopt);
    overlay = sdk().overlayView();
    if (options.showTouches) sdk().showTouches();
  }

  VantorixSDK& sdk() { return own.sdk(); }
  platform::Application& app() { return own.platform().application(); }
  ManualClock& clock() { return own.clock(); }

  // Raw input, in screen points. Each move and lift may record one event;
  // time moves on after every five so that none falls to the rate limit.
  void down(std::int64_t finger, platform::Point p) { app().touchDown(finger, p); }
  void move(std::int64_t finger, platform::Point p) {
    beforeRecordable();
    app().touchMoved(finger, p);
  }
  void up(std::int64_t finger, platform::Point p = {}) {
    beforeRecordable();
    app().touchUp(finger, p);
  }
  void tap(std::int64_t finger, platform::Point p) {
    down(finger, p);
    up(finger, p);
  }
  void cancel(std::int64_t finger) { app().touchCancelled(finger); }

  // The events of the input event file, each as the list the overlay passed.
  std::vector<InputEvent> inputEvents() const {
    std::vector<InputEvent> events;
    const auto name = own.variables().inputEventFilename.get();
    if (!name) return events;
    std::ifstream in(own.file(*name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](std::size_t at) {
      std::uint32_t w = 0;
      for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<unsigned char>(bytes[at + b]);
      return static_cast<std::int32_t>(w);
    };
    std::size_t at = 4;  // the header
    while (at + 8 <= bytes.size()) {
      const std::int32_t count = word(at + 4);  // the words after the time
      if (count < 1 || at + 4 + 4 * static_cast<std::size_t>(count) > bytes.size()) break;
      InputEvent event{count - 1};
      for (std::int32_t i = 1; i < count; ++i) event.push_back(word(at + 4 + 4 * i));
      events.push_back(std::move(event));
      at += 4 + 4 * static_cast<std::size_t>(count);
    }
    return events;
  }

  // The markers on screen, in the order they lie.
  std::vector<std::shared_ptr<platform::View>> markersShown() const {
    std::vector<std::shared_ptr<platform::View>> shown;
    for (const auto& view : overlay->subviews()) {
      for (const auto& marker : overlay->markers()) {
        if (view == marker) shown.push_back(view);
      }
    }
    return shown;
  }

  TestKit own;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> controller;
  std::shared_ptr<GameView> game;
  std::shared_ptr<OverlayView> overlay;

 private:
  void beforeRecordable() {
    if (_sinceAdvance++ < 5) return;
    clock().advance(std::chrono::milliseconds(1000));
    _sinceAdvance = 1;
  }
  int _sinceAdvance = 0;
};

inline InputEvent moved(std::int32_t marker, std::int32_t x, std::int32_t y, std::int32_t landscape = 0) {
  return InputRecord::touchMoved(marker, x, y, landscape);
}
inline InputEvent ended(std::int32_t marker) { return InputRecord::touchEnded(marker); }

}  // namespace vantorix::test
