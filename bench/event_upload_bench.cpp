// Uploading a 64 MiB event file to a loopback receiver: the kit's upload
// against two baselines that send the same file to the same receiver the way
// the kit does (one PUT with a Content-Length, no "Expect: 100-continue"):
// the curl command line with -H 'Expect:' and an in-process libcurl transfer.
// Each is timed for the transfer alone: curl's own time_total (no shell, no
// process start), the libcurl perform, and the kit's call until its callback.
// Also how far the kit's peak memory rises above its idle level while it
// uploads (the body streams from the file).
//
// The receiver runs in a child process forked before any thread starts, so
// that its buffers do not count towards this process's memory. It is a plain
// socket reader: it reads every body in 4 MiB blocks, throws it away and
// answers an empty 200, so that it is never what sets the pace.
//
// Run pinned to a few cores (taskset) with --benchmark_repetitions=8
// --benchmark_enable_random_interleaving=true;
// each benchmark reports its min beside the mean and median.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process_memory.h"
#include "upload_bench_file.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

constexpr std::size_t kFileSize = 64u << 20;
int receiverPort = 0;
std::string documentsDir;
const std::string kFile = "upload-bench.evt";

// Reads one request's header block into `buffer` and returns its length up
// to and including the blank line, leaving any body bytes after it in the
// buffer; 0 when the peer closes.
std::size_t readHeaderBlock(int socket, std::string& buffer) {
  for (;;) {
    if (const auto end = buffer.find("\r\n\r\n"); end != std::string::npos) return end + 4;
    char chunk[4096];
    const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
    if (got <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

std::size_t contentLength(std::string_view header) {
  std::string lower(header);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto field = lower.find("\r\ncontent-length:");
  if (field == std::string::npos) return 0;
  return std::strtoull(lower.c_str() + field + 17, nullptr, 10);
}

// One connection: every request's body is read in large blocks and dropped,
// then answered with an empty 200, so the receiver never sets the pace.
void serveConnection(int socket) {
  std::vector<char> block(4u << 20);
  std::string buffer;
  for (;;) {
    const std::size_t headerLength = readHeaderBlock(socket, buffer);
    if (headerLength == 0) break;
    std::size_t left = contentLength(std::string_view(buffer).substr(0, headerLength));
    const std::size_t already = std::min(left, buffer.size() - headerLength);
    left -= already;
    buffer.erase(0, headerLength + already);
    while (left > 0) {
      const ssize_t got = ::recv(socket, block.data(), std::min(left, block.size()), 0);
      if (got <= 0) break;
      left -= static_cast<std::size_t>(got);
    }
    static constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    if (left > 0 || ::send(socket, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL) < 0) break;
  }
  ::close(socket);
}

[[noreturn]] void runReceiver(int reportFd) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::_Exit(1);
  }
  const int port = ntohs(address.sin_port);
  if (::write(reportFd, &port, sizeof port) != sizeof port) std::_Exit(1);
  ::close(reportFd);
  for (;;) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    std::thread(serveConnection, connection).detach();
  }
}

std::string url() { return "http://127.0.0.1:" + std::to_string(receiverPort) + "/bucket/file.evt?X-Amz-Signature=abc"; }

bool kitUpload() {
  std::promise<bool> outcome;
  auto result = outcome.get_future();
  vantorix::VantorixSDK::sharedInstance().uploadFileToUrl(kFile, url(), 0,
                                                          [&](bool ok) { outcome.set_value(ok); });
  return result.get();
}

std::string filePath() { return documentsDir + "/" + kFile; }

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void BM_Baseline_CurlCommandLineWithoutExpect(benchmark::State& state) {
  const std::string command = "curl -s -o /dev/null -f -H 'Expect:' -w '%{time_total}' -T '" + filePath() +
                              "' '" + url() + "'";
  for (auto _ : state) {
    std::FILE* curl = ::popen(command.c_str(), "r");
    double seconds = 0;
    const bool read = curl && std::fscanf(curl, "%lf", &seconds) == 1;
    if (!curl || ::pclose(curl) != 0 || !read) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Baseline_CurlCommandLineWithoutExpect)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->ComputeStatistics("min", minimum);

std::size_t readFromFile(char* buffer, std::size_t size, std::size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_Baseline_LibcurlInProcess(benchmark::State& state) {
  std::FILE* file = std::fopen(filePath().c_str(), "rb");
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
  const std::string address = url();
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileSize));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, readFromFile);
  curl_easy_setopt(easy, CURLOPT_READDATA, file);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  for (auto _ : state) {
    std::rewind(file);
    const auto start = std::chrono::steady_clock::now();
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
      state.SkipWithError("libcurl upload failed");
      break;
    }
    state.SetIterationTime(secondsSince(start));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  std::fclose(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Baseline_LibcurlInProcess)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->ComputeStatistics("min", minimum);

void BM_KitUpload(benchmark::State& state) {
  kitUpload();  // the session's threads and connection exist from here on
  // Peak memory is measured from here.
  resetPeakResidentSize();
  const long long idle = statusKilobytes("VmRSS");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!kitUpload()) {
      state.SkipWithError("upload failed");
      break;
    }
    state.SetIterationTime(secondsSince(start));
  }
  const long long peak = statusKilobytes("VmHWM");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
  state.counters["idle_MiB"] = idle / 1024.0;
  state.counters["peak_above_idle_MiB"] = (peak - idle) / 1024.0;
}
BENCHMARK(BM_KitUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->ComputeStatistics("min", minimum);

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

  auto directory = makeUploadBenchFile(kFile, kFileSize);
  if (!directory) return 1;
  documentsDir = *directory;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  ::kill(receiver, SIGTERM);
  ::waitpid(receiver, nullptr, 0);
  std::filesystem::remove_all(documentsDir);
  return 0;
}
