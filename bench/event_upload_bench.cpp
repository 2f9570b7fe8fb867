// Uploading a 64 MiB event file to a loopback receiver: the kit's upload
// against the curl command line's "curl -T" of the same file to the same
// receiver, and how far the kit's peak memory rises above its idle level
// while it uploads (the body streams from the file).
//
// The receiver runs in a child process forked before any thread starts, so
// that its buffers do not count towards this process's memory; it reads every
// body and throws it away.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "vantorix_sdk/vantorix_sdk.h"

namespace {

constexpr std::size_t kFileSize = 64u << 20;
int receiverPort = 0;
std::string documentsDir;
const std::string kFile = "upload-bench.evt";

[[noreturn]] void runReceiver(int reportFd) {
  httplib::Server server;
  server.Put(".*", [](const httplib::Request&, httplib::Response& response,
                      const httplib::ContentReader& reader) {
    std::size_t received = 0;
    reader([&](const char*, std::size_t length) {
      received += length;
      return true;
    });
    response.status = 200;
    response.set_content(std::to_string(received), "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (::write(reportFd, &port, sizeof port) != sizeof port) std::_Exit(1);
  ::close(reportFd);
  server.listen_after_bind();
  std::_Exit(0);
}

std::string url() { return "http://127.0.0.1:" + std::to_string(receiverPort) + "/bucket/file.evt?X-Amz-Signature=abc"; }

// In kB, from /proc/self/status.
long statusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  }
  return -1;
}

bool kitUpload() {
  std::promise<bool> outcome;
  auto result = outcome.get_future();
  vantorix::VantorixSDK::sharedInstance().uploadFileToUrl(kFile, url(), 0,
                                                          [&](bool ok) { outcome.set_value(ok); });
  return result.get();
}

void BM_Baseline_CurlCommandLine(benchmark::State& state) {
  const std::string command = "curl -s -o /dev/null -f -T '" + documentsDir + "/" + kFile + "' '" + url() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Baseline_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_KitUpload(benchmark::State& state) {
  kitUpload();  // the session's threads and connection exist from here on
  // Peak memory is measured from here: clear_refs "5" resets the high-water mark.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long idle = statusField("VmRSS:");
  for (auto _ : state) {
    if (!kitUpload()) state.SkipWithError("upload failed");
  }
  const long peak = statusField("VmHWM:");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["idle_MiB"] = idle / 1024.0;
  state.counters["peak_above_idle_MiB"] = (peak - idle) / 1024.0;
}
BENCHMARK(BM_KitUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  pid_t receiver = ::fork();
  if (receiver == 0) {
    ::close(fds[0]);
    runReceiver(fds[1]);
  }
  ::close(fds[1]);
  if (::read(fds[0], &receiverPort, sizeof receiverPort) != sizeof receiverPort) return 1;
  ::close(fds[0]);

  std::string pattern = (std::filesystem::current_path() / "upload-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  documentsDir = pattern;
  ::setenv("VANTORIX_DOCUMENTS_DIR", documentsDir.c_str(), 1);
  {
    // A game event file's worth of lines, 64 MiB in all.
    std::ofstream out(documentsDir + "/" + kFile, std::ios::binary);
    out << "GEV\n1\n";
    std::string line = "{\"a\": \"" + std::string(40, 'x') + "\", \"e\": \"bench\", \"t\": 123456}\n";
    std::size_t written = 6;
    while (written + line.size() <= kFileSize) {
      out << line;
      written += line.size();
    }
    out << std::string(kFileSize - written, '\n');
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  ::kill(receiver, SIGTERM);
  ::waitpid(receiver, nullptr, 0);
  std::filesystem::remove_all(documentsDir);
  return 0;
}
