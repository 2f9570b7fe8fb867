// One frame of the overlay drawn by the SDL2 backend's software renderer at
// 390 × 844: ten touch markers and the single-row ticker of watermark labels
// over a game colour. Baseline: the frame's clear alone, the least any frame
// costs. Target: well under the 16.7 ms of a 60 fps frame.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "overlay_scene.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_list.h"
#include "sdl2/offscreen_canvas.h"
#include "sdl2/view_renderer.h"

namespace {

namespace platform = vantorix::platform;
using vantorix::sdl2::OffscreenCanvas;
using vantorix::sdl2::ViewRenderer;

const platform::Color kGame{0.1, 0.15, 0.26, 1.0};

std::shared_ptr<vantorix::OverlayView> overlayScene() { return vantorix::bench::overlayScene(kGame); }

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
    renderer.draw(platform::drawList(platform::Application::shared()));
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
    renderer.draw(platform::drawList(platform::Application::shared()));
    SDL_RenderFlush(canvas.renderer());
  }
}
BENCHMARK(BM_OverlayFrame_TextChangesEveryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
