// What a long launch URL costs the main thread: LaunchUrl::parse of URLs of
// 1, 2 and 4 MB whose upload address carries a long query full of "&", each
// against the baseline of one copy of the same text (std::string), and
// against the earlier in-place rewriting, which moved the rest of the text at
// each replaced "&" (its 1 MB figure only: it grows with the square of the
// length).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "session/launch_url.h"

namespace {

// A launch URL of about `bytes` bytes: the token, then a game address whose
// query holds "&gameEventUrl=" pairs (each one rewritten) and other pairs.
std::string launchUrl(std::size_t bytes) {
  std::string url = "game-scheme://validate?launchToken=" + std::string(48, 'T') +
                    "&gameEventUrl=https://uploads.example/g?a=1";
  while (url.size() < bytes) url += "&gameEventUrl=x&b=2";
  url += "&recordingStartedAt=1700000000000";
  return url;
}

// The rewriting as it was: replace in place, moving the tail each time.
std::string rewriteInPlace(std::string query) {
  for (std::string_view from : {"&recordingStartedAt", "&gameEventUrl", "&inputEventUrl"}) {
    const std::string to = "||" + std::string(from.substr(1));
    for (auto at = query.find(from); at != std::string::npos; at = query.find(from, at + to.size())) {
      query.replace(at, from.size(), to);
    }
  }
  return query;
}

void BM_Baseline_CopyOfTheUrl(benchmark::State& state) {
  const std::string url = launchUrl(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    std::string copy = url;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(url.size()));
}

void BM_ParseLaunchUrl(benchmark::State& state) {
  const std::string url = launchUrl(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto parsed = vantorix::LaunchUrl::parse(url);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(url.size()));
}

void BM_EarlierInPlaceRewriting(benchmark::State& state) {
  const std::string url = launchUrl(static_cast<std::size_t>(state.range(0)) << 20);
  const std::string query = url.substr(url.find('?') + 1);
  for (auto _ : state) {
    auto rewritten = rewriteInPlace(query);
    benchmark::DoNotOptimize(rewritten.data());
  }
}

BENCHMARK(BM_Baseline_CopyOfTheUrl)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLaunchUrl)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EarlierInPlaceRewriting)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
