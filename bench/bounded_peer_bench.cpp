// What a peer that never stops answering costs the kit: the process's peak
// memory above its idle size, and the time until the request ends, for a
// token check and an upload against a receiver on loopback that answers
// without end, with a body of 1 GiB, or one byte every 50 ms. The baseline is
// the same request against a small answer. The whole-request deadline is set
// to 10 s here (300 s by default).
//
// Counters: peak_above_idle_MiB, and ok (1 when the request succeeded, 0 when
// it ended with its failure line).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/platform.h"
#include "platform/net/http_session.h"
#include "process_memory.h"
#include "session/validation.h"
#include "support/fault_receiver.h"
#include "support/log_capture.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

using namespace std::chrono_literals;
using vantorix::test::FaultReceiver;
using Fault = FaultReceiver::Fault;


FaultReceiver& receiver() {
  static FaultReceiver* shared = [] {
    auto* made = new FaultReceiver;
    setenv("VANTORIX_SERVICE_BASE_URL", made->url("").c_str(), 1);
    const auto documents = std::filesystem::temp_directory_path() / "bounded-peer-bench";
    std::filesystem::create_directories(documents);
    setenv("VANTORIX_DOCUMENTS_DIR", documents.c_str(), 1);
    std::ofstream(documents / "upload.evt") << std::string(1024, 'e');
    vantorix::platform::HttpSession::shared().setDeadlineForTesting(10s);
    return made;
  }();
  return *shared;
}

enum class Request { TokenCheck, Upload };

void run(benchmark::State& state, Request kind, Fault fault) {
  FaultReceiver& peer = receiver();
  peer.setFault(fault);
  peer.setAnswerBody(R"({"valid": true})");
  vantorix::test::LogCapture log;
  // Its requests' completions do not use it, so it may go at exit.
  static vantorix::Validation validation(vantorix::platform::Platform::process(), vantorix::platform::HttpSession::shared());
  bool ok = false;
  long long idle = 0, peak = 0;
  for (auto _ : state) {
    resetPeakResidentSize();
    idle = statusKilobytes("VmRSS") * 1024;
    std::promise<bool> outcome;
    if (kind == Request::TokenCheck) {
      validation.validate(std::string(48, 'T'), [&](bool admitted) { outcome.set_value(admitted); });
    } else {
      // One attempt: the retry after a second would repeat the same figure.
      vantorix::VantorixSDK::sharedInstance().uploadFileToUrl("upload.evt", peer.url("/upload"), 1,
                                                              [&](bool sent) { outcome.set_value(sent); });
    }
    ok = outcome.get_future().get();
    peak = statusKilobytes("VmHWM") * 1024;
  }
  state.counters["peak_above_idle_MiB"] = double(peak - idle) / (1 << 20);
  state.counters["ok"] = ok;
  state.SetLabel(log.lines().empty() ? "" : log.lines().back());
}

void BM_Baseline_TokenCheckSmallAnswer(benchmark::State& s) { run(s, Request::TokenCheck, Fault::None); }
void BM_TokenCheckEndlessAnswer(benchmark::State& s) { run(s, Request::TokenCheck, Fault::EndlessBody); }
void BM_TokenCheckGiantAnswer(benchmark::State& s) { run(s, Request::TokenCheck, Fault::GiantBody); }
void BM_TokenCheckTrickle(benchmark::State& s) { run(s, Request::TokenCheck, Fault::Trickle); }
void BM_Baseline_UploadSmallAnswer(benchmark::State& s) { run(s, Request::Upload, Fault::None); }
void BM_UploadEndlessAnswer(benchmark::State& s) { run(s, Request::Upload, Fault::EndlessBody); }
void BM_UploadGiantAnswer(benchmark::State& s) { run(s, Request::Upload, Fault::GiantBody); }
void BM_UploadTrickle(benchmark::State& s) { run(s, Request::Upload, Fault::Trickle); }

#define PEER_BENCHMARK(name) BENCHMARK(name)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
PEER_BENCHMARK(BM_Baseline_TokenCheckSmallAnswer);
PEER_BENCHMARK(BM_TokenCheckEndlessAnswer);
PEER_BENCHMARK(BM_TokenCheckGiantAnswer);
PEER_BENCHMARK(BM_TokenCheckTrickle);
PEER_BENCHMARK(BM_Baseline_UploadSmallAnswer);
PEER_BENCHMARK(BM_UploadEndlessAnswer);
PEER_BENCHMARK(BM_UploadGiantAnswer);
PEER_BENCHMARK(BM_UploadTrickle);

}  // namespace

BENCHMARK_MAIN();
