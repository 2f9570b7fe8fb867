// One watermark step as the overlay makes it on every tick: update, hand over
// the measured text, take the render list and read each label's size. The
// baseline builds a fresh list of as many items as the ten-row ticker lists
// here (two copies in each of ten rows) with one allocation: the least any
// step of it could cost.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "watermark/render_item.h"
#include "watermark/watermark.h"

namespace {

using vantorix::RenderItem;
using vantorix::Watermark;

constexpr float kTick = 1.0f / 15.0f;
constexpr float kCanvasWidth = 390, kCanvasHeight = 844;
constexpr float kTextWidth = 400, kTextHeight = 27;

void BM_Baseline_FreshListOf20Items(benchmark::State& state) {
  float x = 0;
  for (auto _ : state) {
    std::vector<RenderItem> items;
    items.reserve(20);
    for (int i = 0; i < 20; ++i) items.push_back(RenderItem{x, static_cast<float>(i), 0});
    benchmark::DoNotOptimize(items.data());
    benchmark::ClobberMemory();
    x -= 1;
  }
}
BENCHMARK(BM_Baseline_FreshListOf20Items);

void BM_WatermarkStep(benchmark::State& state) {
  Watermark watermark;
  watermark.setCanvasDimensionWithWidth(kCanvasWidth, kCanvasHeight);
  watermark.setBehaviourType(static_cast<std::int32_t>(state.range(0)));
  std::size_t items = 0;
  for (auto _ : state) {
    watermark.updateWithDelta(kTick);
    watermark.setTextDimensionsWithWidth(kTextWidth, kTextHeight);
    const auto list = watermark.getRenderList();
    for (const auto& item : *list) {
      benchmark::DoNotOptimize(item);
      benchmark::DoNotOptimize(watermark.getTextWidth());
      benchmark::DoNotOptimize(watermark.getTextHeight());
    }
    items = list->size();
  }
  state.counters["items"] = static_cast<double>(items);
}
// 0 ticker, 1 bouncing copy, 2 ten-row ticker.
BENCHMARK(BM_WatermarkStep)->ArgName("type")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
