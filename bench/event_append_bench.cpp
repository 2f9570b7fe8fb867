// A two-hour play-test's uploads: the bytes the kit sends over the sizes its
// two files end at. Ten game events and five touch records a second for
// 7,200 seconds on the manual clock, an upload pass every 30 seconds (240 in
// all), against the reference service's disk store, which takes appends, and
// against the baseline, a plain socket reader that answers every request 200
// and never gives an offset, so each pass sends the files whole as the kit
// always did. Counters: `sent_over_final` (the target is at most 1.05x with
// appends) and the bytes behind it.
//
// The kit's own upload thread is not started: the benchmark runs each pass
// through a worker of its own over the kit's HTTP session, with a transport
// that adds up every request body it hands on. Time runs only when the
// benchmark moves it, so a session takes seconds, not hours.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "events/upload_worker.h"
#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "platform/net/http_transport.h"
#include "platform/runtime/file_system.h"
#include "service.h"
#include "service_server.h"
#include "support/log_capture.h"
#include "support/manual_clock_scope.h"
#include "support/read_file.h"
#include "support/temp_directory.h"
#include "support/temp_documents.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

using namespace std::chrono_literals;
using namespace vantorix;  // the exported variables
using vantorix::Facade;
using vantorix::UploadWorker;
using vantorix::VantorixSDK;
namespace platform = vantorix::platform;

constexpr int kSessionSeconds = 2 * 60 * 60;
constexpr int kPassSeconds = 30;

// Hands every request on to the kit's session and adds up the bodies.
class CountingTransport : public platform::HttpTransport {
 public:
  void send(platform::HttpRequest request, Completion completion) override {
    bodyBytes += request.bodyFileHandle || !request.bodyFile.empty() ? request.bodyFileLength : request.body.size();
    ++requests;
    platform::HttpSession::shared().send(std::move(request), std::move(completion));
  }
  std::atomic<std::uint64_t> bodyBytes{0};
  std::atomic<std::uint64_t> requests{0};
};

// The baseline's receiver: reads each request's body and drops it, then
// answers an empty 200, never with an offset.
class PlainReceiver {
 public:
  PlainReceiver() {
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener, 16) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port = ntohs(address.sin_port);
    std::thread([listener = _listener] {
      for (int connection; (connection = ::accept(listener, nullptr, nullptr)) >= 0;) {
        std::thread(serve, connection).detach();
      }
    }).detach();
  }
  // The listener stays open for the process: its thread still waits on it.
  int port = 0;

 private:
  static void serve(int socket) {
    std::string buffer;
    std::vector<char> block(1 << 20);
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(socket, block.data(), block.size(), 0);
        if (got <= 0) return close(socket);
        buffer.append(block.data(), static_cast<std::size_t>(got));
      }
      std::string head = buffer.substr(0, end + 2);
      std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
      const auto field = head.find("\r\ncontent-length:");
      std::uint64_t left = field == std::string::npos ? 0 : std::strtoull(head.c_str() + field + 17, nullptr, 10);
      buffer.erase(0, end + 4);
      const std::uint64_t already = std::min<std::uint64_t>(left, buffer.size());
      buffer.erase(0, already);
      left -= already;
      while (left > 0) {
        const ssize_t got = ::recv(socket, block.data(), std::min<std::uint64_t>(left, block.size()), 0);
        if (got <= 0) return close(socket);
        left -= static_cast<std::uint64_t>(got);
      }
      static constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      if (::send(socket, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL) < 0) return close(socket);
    }
  }
  static void close(int socket) { ::close(socket); }
  int _listener = -1;
};

// Plays the session to the two addresses and reports what was sent;
// `stored` then tells whether the receiver holds the files as they ended.
void playSession(benchmark::State& state, const std::string& gameUrl, const std::string& inputUrl,
                 const std::function<bool(const std::string& game, const std::string& input)>& stored) {
  vantorix::test::TempDocuments docs;
  vantorix::test::LogCapture log;  // the kit's lines, kept off the report
  vantorix::test::ManualClockScope clock;
  clock->setWallTime(std::chrono::system_clock::now());
  // The rate limit starts afresh: an earlier session's clock ran hours ahead.
  _lastUpdated = 0;
  _eventsSinceLastUpdate = 0;
  // The benchmark's worker makes the passes; the kit's own thread stays unstarted.
  _startedEventThread = true;
  Facade& facade = Facade::shared();
  CountingTransport transport;
  std::atomic<bool> started{false};
  UploadWorker worker(facade.platform(), transport, started, facade.outbox(), facade.gameStream(), facade.inputStream());
  VantorixSDK& sdk = VantorixSDK::sharedInstance();
  sdk.initialiseEventsWithGameEventUrl(gameUrl, inputUrl, clock->wallMilliseconds());
  const std::string gameFile = docs.file(*_gameEventFilename.get());
  const std::string inputFile = docs.file(*_inputEventFilename.get());

  for (auto _ : state) {
    for (int second = 0; second < kSessionSeconds; ++second) {
      // Five touch records at the second's start, as one finger's movement
      // (the rate limit's whole burst), then a game event every 100 ms.
      for (int touch = 0; touch < 4; ++touch) sdk.emitInputEvent({6, 0, 6, touch, 30000 + second, 12000, 0});
      sdk.emitInputEvent({3, 0, 7, 3});
      for (int event = 0; event < 10; ++event) {
        sdk.emitGameEvent("player at checkpoint " + std::to_string(second * 10 + event), "progress");
        clock->stall(100ms);
      }
      if ((second + 1) % kPassSeconds == 0) {
        worker.pass();
        worker.waitForUploadsForTesting();
      }
    }
  }
  const std::uint64_t finalBytes = facade.platform().documents().files().size(gameFile).value_or(0) +
                                   facade.platform().documents().files().size(inputFile).value_or(0);
  if (_hasUpdatedGameEvents || _hasUpdatedInputEvents) state.SkipWithError("the last pass left a file unsent");
  if (!stored(vantorix::test::readFile(gameFile), vantorix::test::readFile(inputFile))) {
    state.SkipWithError("the receiver's copy is not the local file");
  }
  state.counters["passes"] = static_cast<double>(kSessionSeconds / kPassSeconds);
  state.counters["requests"] = static_cast<double>(transport.requests.load());
  state.counters["sent_MB"] = transport.bodyBytes.load() / 1e6;
  state.counters["final_MB"] = finalBytes / 1e6;
  state.counters["sent_over_final"] = static_cast<double>(transport.bodyBytes.load()) / static_cast<double>(finalBytes);
  // The next session starts unconfigured, its files in a new folder.
  sdk.initialiseEventsWithGameEventUrl(std::nullopt, std::nullopt, -1);
}

void BM_Baseline_WholeFilesToAReceiverWithoutAppends(benchmark::State& state) {
  static PlainReceiver receiver;
  const std::string base = "http://127.0.0.1:" + std::to_string(receiver.port);
  playSession(state, base + "/recordings/game.evt", base + "/recordings/input.evt",
              [](const std::string&, const std::string&) { return true; });
}
BENCHMARK(BM_Baseline_WholeFilesToAReceiverWithoutAppends)->Unit(benchmark::kSecond)->Iterations(1);

void BM_AppendsToTheReferenceService(benchmark::State& state) {
  vantorix::test::TempDirectory data("vantorix-append-bench");
  vantorix::service::Settings settings;
  settings.dataDir = data.path() / "data";
  vantorix::service::Service service(settings);
  vantorix::service::ServiceServer server(service);
  const int port = server.bind("127.0.0.1", 0);
  server.start();
  // The addresses are signed for the base address the server got.
  settings.baseUrl = "http://127.0.0.1:" + std::to_string(port);
  vantorix::service::Service signing(settings);
  signing.players().add("player", "a password");
  const auto start = signing.startPlaytest("player");
  playSession(state, start.gameEventUrl, start.inputEventUrl, [&](const std::string& game, const std::string& input) {
    return service.recordings().read(start.playtest.id, "game") == game &&
           service.recordings().read(start.playtest.id, "input") == input;
  });
}
BENCHMARK(BM_AppendsToTheReferenceService)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
