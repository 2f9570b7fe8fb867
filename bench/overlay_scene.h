#pragma once

// The scene of the overlay benchmarks: a 390 × 844 game window with the kit's
// overlay over it, ten fingers down and the watermark started and ticked once.

#include <memory>
#include <optional>

#include "overlay/overlay_view.h"
#include "platform/graphics/color.h"
#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix::bench {

// Made on the first call; `gameColour` (absent: the game draws nothing of its
// own through the kit) is the first call's.
inline std::shared_ptr<OverlayView> overlayScene(std::optional<platform::Color> gameColour) {
  static std::shared_ptr<OverlayView> overlay = [&] {
    platform::Log::process().setStandardErrorEnabled(false);
    platform::Screen::main().setBounds({0, 0, 390, 844});
    auto game = std::make_shared<platform::ViewController>();
    game->view()->setBackgroundColor(gameColour);
    auto window = std::make_shared<platform::Window>(platform::Screen::main().bounds());
    window->setRootViewController(game);
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(window);
    platform::Application::shared().setDelegate(delegate);
    auto& sdk = VantorixSDK::sharedInstance();
    sdk.initialiseOverlay(game, std::nullopt);
    sdk.showTouches();
    sdk.showWatermark();
    for (int i = 0; i < 10; ++i) platform::Application::shared().touchDown(i, {30.0 + 33 * i, 200.0 + 40 * i});
    sdk.overlayView()->timerFired(nullptr);
    return sdk.overlayView();
  }();
  return overlay;
}

}  // namespace vantorix::bench
