// One watermark tick as the overlay's timer runs it on a 390 x 844 phone:
// build the text, measure it, advance the controller, take the render list
// and move the labels. The baseline is one FreeType layout of a text the
// font has not measured before, which a tick must not pay when the text is
// the one it measured last time (it changes once a second).
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/platform.h"
#include "overlay/overlay_view.h"
#include "platform/text/font.h"
#include "platform/ui/screen.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

using vantorix::OverlayView;
using vantorix::VantorixSDK;
namespace platform = vantorix::platform;

const std::string kToken = "0123456789abcdef01234567PLAYER-ID-0123456789ABzz";

platform::Font watermarkFont() { return platform::Font::monospacedDigitSystemFont(23); }

void BM_Baseline_LayoutOfANewText(benchmark::State& state) {
  const platform::Font font = watermarkFont();
  const std::string text = VantorixSDK::getTimestamp() + "-PLAYER-ID-0123456789AB";
  std::uint64_t n = 0;
  for (auto _ : state) {
    // A text never measured before: the cache cannot answer.
    benchmark::DoNotOptimize(font.measure(text + std::to_string(n++)));
  }
}
BENCHMARK(BM_Baseline_LayoutOfANewText);

void BM_MeasureTheSameTextAgain(benchmark::State& state) {
  const platform::Font font = watermarkFont();
  const std::string text = VantorixSDK::getTimestamp() + "-PLAYER-ID-0123456789ABzz";
  font.measure(text);
  for (auto _ : state) benchmark::DoNotOptimize(font.measure(text));
}
BENCHMARK(BM_MeasureTheSameTextAgain);

void BM_WatermarkTick(benchmark::State& state) {
  platform::Screen::main().setBounds({0, 0, 390, 844});
  VantorixSDK::sharedInstance().setAuthToken(kToken);
  auto overlay = std::make_shared<OverlayView>(platform::Platform::process(), 
        platform::Screen::main().bounds(), [](const std::vector<std::int32_t>&) {},
        [] { return VantorixSDK::getTimestamp() + "-" + VantorixSDK::getUserId(); });
  overlay->showWatermark();  // its timer is never pumped here: the ticks are called directly
  overlay->watermark().setBehaviourType(static_cast<std::int32_t>(state.range(0)));
  overlay->timerFired(nullptr);  // the first tick makes the labels
  for (auto _ : state) {
    overlay->timerFired(nullptr);
    benchmark::ClobberMemory();
  }
  state.counters["labels"] = static_cast<double>(overlay->textViews().size());
}
// 0 the ticker, 2 the ten-row ticker.
BENCHMARK(BM_WatermarkTick)->ArgName("type")->Arg(0)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
