// What one event costs its caller: emitGameEvent of a 60-byte line and
// emitInputEvent of a 32-byte touch moved record, each against a bare
// open(O_APPEND) + write + close of the same bytes on the same disk; and an
// input event that the rate limit refuses. The game event line and its
// baseline also run on 8 threads at once, all writing the one file, timed by
// the wall clock. The kit appends with pwrite to a file opened for
// appending; a second baseline does the same, to show that this system call
// costs what write does.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "events/event_encoding.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

using vantorix::VantorixSDK;

// A documents directory of its own on the machine's disk (not a RAM disk).
const std::string& documents() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::current_path() / "event-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("VANTORIX_DOCUMENTS_DIR", pattern.c_str(), 1);
    // Never contacted: the worker's first pass finds nothing and the run ends
    // long before its next one.
    VantorixSDK::sharedInstance().initialiseEventsWithGameEventUrl(
        "http://127.0.0.1:9/game", "http://127.0.0.1:9/input", 0);
    return pattern;
  }();
  return dir;
}

// The event's text, so that the line as written (time included) is 60 bytes.
const std::string kName = "pickup";
std::string textForSixtyByteLine() {
  const std::size_t rest =
      vantorix::EventEncoding::gameEventLine("", kName, 1'234'567'890).size();
  return std::string(60 - rest, 'c');
}

const std::vector<std::int32_t> kTouchMoved{6, 0, 6, 2, 32767, 65535, 1};

enum class Write { Plain, Positional };

void bareAppend(benchmark::State& state, const std::string& bytes, Write how = Write::Plain) {
  const std::string path = documents() + "/bare-" + std::to_string(bytes.size()) + ".evt";
  {
    // Made once, by the first of the threads that run this.
    static std::mutex mutex;
    static std::set<std::string> made;
    std::lock_guard lock(mutex);
    if (made.insert(path).second) ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  }
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    benchmark::DoNotOptimize(how == Write::Plain ? ::write(fd, bytes.data(), bytes.size())
                                                 : ::pwrite(fd, bytes.data(), bytes.size(), 0));
    ::close(fd);
  }
}

void bareAppendOfTheGameEventLine(benchmark::State& state, Write how) {
  std::string line = vantorix::EventEncoding::gameEventLine(textForSixtyByteLine(), kName, 1'234'567'890);
  if (line.size() != 60) state.SkipWithError("line is not 60 bytes");
  bareAppend(state, line, how);
}

void BM_Baseline_BareAppendOfTheGameEventLine(benchmark::State& state) {
  bareAppendOfTheGameEventLine(state, Write::Plain);
}
BENCHMARK(BM_Baseline_BareAppendOfTheGameEventLine)->Threads(1)->Threads(8)->UseRealTime();

void BM_Baseline_BarePwriteOfTheGameEventLine(benchmark::State& state) {
  bareAppendOfTheGameEventLine(state, Write::Positional);
}
BENCHMARK(BM_Baseline_BarePwriteOfTheGameEventLine)->Threads(1)->Threads(8)->UseRealTime();

void BM_EmitGameEvent(benchmark::State& state) {
  documents();
  const std::string text = textForSixtyByteLine();
  auto& sdk = VantorixSDK::sharedInstance();
  for (auto _ : state) sdk.emitGameEvent(text, kName);
}
BENCHMARK(BM_EmitGameEvent)->Threads(1)->Threads(8)->UseRealTime();

void BM_Baseline_BareAppendOfTheTouchMovedRecord(benchmark::State& state) {
  bareAppend(state, vantorix::EventEncoding::inputEventRecord(1'234'567'890, kTouchMoved));
}
BENCHMARK(BM_Baseline_BareAppendOfTheTouchMovedRecord);

void BM_EmitInputEvent(benchmark::State& state) {
  documents();
  auto& sdk = VantorixSDK::sharedInstance();
  for (auto _ : state) {
    // Keeps the rate limit open, so every event is written (one relaxed store).
    vantorix::_eventsSinceLastUpdate.store(0, std::memory_order_relaxed);
    sdk.emitInputEvent(kTouchMoved);
  }
}
BENCHMARK(BM_EmitInputEvent);

void BM_EmitInputEventRefusedByTheRateLimit(benchmark::State& state) {
  documents();
  auto& sdk = VantorixSDK::sharedInstance();
  // A burst that never ends: the last accepted event lies in the future.
  vantorix::_lastUpdated = INT64_MAX / 2;
  vantorix::_eventsSinceLastUpdate = 5;
  for (auto _ : state) sdk.emitInputEvent(kTouchMoved);
}
BENCHMARK(BM_EmitInputEventRefusedByTheRateLimit);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(documents());
  return 0;
}
