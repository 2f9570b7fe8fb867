// One frame of the overlay drawn by the SDL2 backend's software renderer at
// 390 × 844: ten touch markers and the single-row ticker of watermark labels
// over a game colour. Baseline: the frame's clear alone, the least any frame
// costs. Target: well under the 16.7 ms of a 60 fps frame.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "overlay/overlay_view.h"
#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdl2/offscreen_canvas.h"
#include "sdl2/view_renderer.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

namespace platform = vantorix::platform;
using vantorix::sdl2::OffscreenCanvas;
using vantorix::sdl2::ViewRenderer;

const platform::Color kGame{0.1, 0.15, 0.26, 1.0};

// The game's window with the kit's overlay over it, ten fingers down and the
// watermark started and ticked once. Made once per process.
std::shared_ptr<vantorix::OverlayView> overlayScene() {
  static std::shared_ptr<vantorix::OverlayView> overlay = [] {
    platform::Log::setStandardErrorEnabled(false);
    platform::Screen::main().setBounds({0, 0, 390, 844});
    auto game = std::make_shared<platform::ViewController>();
    game->view()->setBackgroundColor(kGame);
    auto window = std::make_shared<platform::Window>(platform::Screen::main().bounds());
    window->setRootViewController(game);
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(window);
    platform::Application::shared().setDelegate(delegate);
    auto& sdk = vantorix::VantorixSDK::sharedInstance();
    sdk.initialiseOverlay(game, std::nullopt);
    sdk.showTouches();
    sdk.showWatermark();
    for (int i = 0; i < 10; ++i) platform::Application::shared().touchDown(i, {30.0 + 33 * i, 200.0 + 40 * i});
    sdk.overlayView()->timerFired(nullptr);
    return sdk.overlayView();
  }();
  return overlay;
}

void BM_Baseline_ClearFrame(benchmark::State& state) {
  OffscreenCanvas canvas({390, 844});
  for (auto _ : state) {
    canvas.clear(kGame);
    SDL_RenderFlush(canvas.renderer());
  }
}
BENCHMARK(BM_Baseline_ClearFrame)->Unit(benchmark::kMicrosecond);

// Frames at 60 a second with a watermark tick every fourth: the text changes
// once a second, so its textures are reused between ticks.
void BM_OverlayFrame_TenMarkersAndTicker(benchmark::State& state) {
  auto overlay = overlayScene();
  OffscreenCanvas canvas({390, 844});
  ViewRenderer renderer(canvas.renderer());
  int frame = 0;
  for (auto _ : state) {
    if (++frame % 4 == 0) overlay->timerFired(nullptr);
    canvas.clear(platform::Color::black());
    renderer.draw(platform::drawList());
    SDL_RenderFlush(canvas.renderer());
  }
  state.counters["labels"] = static_cast<double>(overlay->textViews().size());
  state.counters["text_textures_per_frame"] =
      benchmark::Counter(static_cast<double>(renderer.textTexturesCreated()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OverlayFrame_TenMarkersAndTicker)->Unit(benchmark::kMicrosecond);

// The worst case: new text on every frame, rasterised and uploaded each time.
void BM_OverlayFrame_TextChangesEveryFrame(benchmark::State& state) {
  auto overlay = overlayScene();
  OffscreenCanvas canvas({390, 844});
  ViewRenderer renderer(canvas.renderer());
  std::vector<vantorix::RenderItem> items = *overlay->renderItems();
  int frame = 0;
  for (auto _ : state) {
    overlay->showRenderList(items, "2024:06:11T10:" + std::to_string(10 + frame++ % 50) + ":00Z-PLAYER-ID-0123456789AB");
    canvas.clear(platform::Color::black());
    renderer.draw(platform::drawList());
    SDL_RenderFlush(canvas.renderer());
  }
}
BENCHMARK(BM_OverlayFrame_TextChangesEveryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
