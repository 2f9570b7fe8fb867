// One frame of the overlay rasterised by the software backend into a
// premultiplied RGBA buffer of 390 × 844 points at 3 pixels per point
// (1170 × 2532 pixels), as an engine gets it: ten touch markers and the
// single-row ticker of watermark labels over transparent pixels (the engine
// draws its own game). Baseline: clearing the same buffer, the least a frame
// of that size costs. Also the frame when nothing changed, which the dirty
// tracking answers without drawing, and, with no finger down, a tick of the
// ticker drawn over only what changed against the same frame drawn whole.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "overlay_scene.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_list.h"
#include "software/software_renderer.h"

namespace {

namespace platform = vantorix::platform;
using vantorix::software::PixelBuffer;
using vantorix::software::SoftwareRenderer;

constexpr double kScale = 3.0;
constexpr int kWidth = 390 * 3;
constexpr int kHeight = 844 * 3;

std::shared_ptr<vantorix::OverlayView> overlayScene() { return vantorix::bench::overlayScene(std::nullopt); }

// What the process's app shows, where overlayScene() puts the overlay.
platform::DrawList screenDrawList() { return platform::drawList(platform::Application::shared(), kScale); }

struct Buffer {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth) * kHeight * 4);
  PixelBuffer view() { return {bytes.data(), kWidth, kHeight, kWidth * 4}; }
};

void BM_Baseline_ClearBuffer(benchmark::State& state) {
  Buffer buffer;
  for (auto _ : state) {
    std::memset(buffer.bytes.data(), 0, buffer.bytes.size());
    benchmark::DoNotOptimize(buffer.bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Baseline_ClearBuffer)->Unit(benchmark::kMicrosecond);

// A watermark tick before every frame moves the ticker, so every frame is
// drawn: the list is built, compared, the buffer cleared and rasterised.
void BM_OverlayFrame_TenMarkersAndTicker(benchmark::State& state) {
  auto overlay = overlayScene();
  Buffer buffer;
  SoftwareRenderer renderer;
  std::int64_t drawn = 0;
  for (auto _ : state) {
    overlay->timerFired(nullptr);
    drawn += renderer.render(screenDrawList(), buffer.view()) == SoftwareRenderer::Result::Changed;
  }
  if (drawn != state.iterations()) state.SkipWithError("a frame was not drawn");
  state.counters["labels"] = static_cast<double>(overlay->textViews().size());
}
BENCHMARK(BM_OverlayFrame_TenMarkersAndTicker)->Unit(benchmark::kMicrosecond);

// Between ticks nothing moves: the list is built and found equal to the last.
void BM_OverlayFrame_NothingChanged(benchmark::State& state) {
  overlayScene();
  Buffer buffer;
  SoftwareRenderer renderer;
  renderer.render(screenDrawList(), buffer.view());
  for (auto _ : state) {
    if (renderer.render(screenDrawList(), buffer.view()) != SoftwareRenderer::Result::Unchanged) {
      state.SkipWithError("an unchanged frame was drawn");
      break;
    }
  }
}
BENCHMARK(BM_OverlayFrame_NothingChanged)->Unit(benchmark::kMicrosecond);

// The scene's fingers are lifted for as long as a benchmark runs.
struct NoFingerDown {
  NoFingerDown() {
    for (int i = 0; i < 10; ++i) platform::Application::shared().touchUp(i, finger(i));
  }
  ~NoFingerDown() {
    for (int i = 0; i < 10; ++i) platform::Application::shared().touchDown(i, finger(i));
  }
  static platform::Point finger(int i) { return {30.0 + 33 * i, 200.0 + 40 * i}; }
};

// The ticker alone moves: the renderer clears and draws only the union of
// the labels' old and new places.
void BM_TickerFrame_OnlyWhatChanged(benchmark::State& state) {
  auto overlay = overlayScene();
  NoFingerDown lifted;
  Buffer buffer;
  SoftwareRenderer renderer;
  renderer.render(screenDrawList(), buffer.view());
  double damaged = 0;
  for (auto _ : state) {
    overlay->timerFired(nullptr);
    if (renderer.render(screenDrawList(), buffer.view()) != SoftwareRenderer::Result::Changed) {
      state.SkipWithError("a frame was not drawn");
      break;
    }
    damaged += static_cast<double>(renderer.damage().w) * renderer.damage().h;
  }
  state.counters["damaged_share"] = damaged / (static_cast<double>(kWidth) * kHeight * state.iterations());
}
BENCHMARK(BM_TickerFrame_OnlyWhatChanged)->Unit(benchmark::kMicrosecond);

// Baseline: the same frames drawn whole, as every frame was before.
void BM_Baseline_TickerFrameDrawnWhole(benchmark::State& state) {
  auto overlay = overlayScene();
  NoFingerDown lifted;
  Buffer buffer;
  SoftwareRenderer renderer;
  for (auto _ : state) {
    overlay->timerFired(nullptr);
    renderer.invalidate();
    if (renderer.render(screenDrawList(), buffer.view()) != SoftwareRenderer::Result::Changed) {
      state.SkipWithError("a frame was not drawn");
      break;
    }
  }
}
BENCHMARK(BM_Baseline_TickerFrameDrawnWhole)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
