// vantorix-service under pressure, all on loopback: players that check
// their token and upload 64 KiB again and again, alone (the baseline) and
// while one other peer holds 300 sockets that send their headers a byte a
// second, 300 idle ones and one endless body the service refuses. Reported
// per run: the players' requests per second, p50 and p99, their errors, the
// service's peak memory, and how long it takes to exit on SIGTERM while the
// attack goes on. And the review site under big recordings: six clients
// loading the play-test page, the CSV and the touches of two 256 MiB files at
// once, with the service's peak memory above its idle size and when each
// answer starts. The service is the real program, started for each run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_memory.h"
#include "service.h"

using namespace vantorix::service;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRunTime = std::chrono::seconds(5);
constexpr const char* kAttacker = "127.0.0.2";
constexpr const char* kOperatorPassword = "the benchmark's operator password";

// From `source` (an address on 127.0.0.0/8) when given.
int connectTo(int port, const char* source = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (source) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

bool closedByPeer(int fd) {
  char buffer[4096];
  while (true) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
      return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
}

// The real service, on a free port, over a data folder made for the run.
class RunningService {
 public:
  explicit RunningService(bool review = false) {
    if (review) {
      ::setenv("VANTORIX_SERVICE_OPERATOR_PASSWORD", kOperatorPassword, 1);
    }
    char pattern[] = "/tmp/vantorix-pressure-XXXXXX";
    _dir = ::mkdtemp(pattern);
    Settings settings;
    settings.dataDir = _dir;
    Service service(settings);
    service.players().add("player", "a password");
    PlaytestStart start = service.startPlaytest("player");
    _token = start.launchToken;
    _playtest = start.playtest.id;
    _inputUpload = start.inputEventUrl.substr(start.inputEventUrl.find("/u/"));
    _upload = start.gameEventUrl.substr(start.gameEventUrl.find("/u/"));
    _forged = _upload.substr(0, _upload.find("sig=") + 4) + std::string(64, '0');

    int out[2];
    ::pipe(out);
    _pid = ::fork();
    if (_pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execl(VANTORIX_SERVICE_PROGRAM, VANTORIX_SERVICE_PROGRAM, "serve", "--port", "0", "--data",
              _dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
      line += c;
    }
    ::close(out[0]);
    _port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
  }
  ~RunningService() {
    if (_pid > 0) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
    }
    std::filesystem::remove_all(_dir);
  }

  int port() const { return _port; }
  const std::string& token() const { return _token; }
  const std::string& upload() const { return _upload; }
  const std::string& forgedUpload() const { return _forged; }
  const std::string& inputUpload() const { return _inputUpload; }
  const std::string& playtest() const { return _playtest; }
  double residentMiB() const { return statusKilobytes("VmRSS", std::to_string(_pid)) / 1024.0; }

  double peakMiB() const { return statusKilobytes("VmHWM", std::to_string(_pid)) / 1024.0; }

  // Milliseconds from SIGTERM to the exit.
  double terminate() {
    auto sent = Clock::now();
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  }

 private:
  std::filesystem::path _dir;
  std::string _token;
  std::string _upload;
  std::string _forged;
  std::string _inputUpload;
  std::string _playtest;
  pid_t _pid = -1;
  int _port = 0;
};

// One peer (127.0.0.2, the players are 127.0.0.1) holding 300 sockets that
// send their headers a byte a second, 300 idle sockets and one endless
// refused body, each started again once the service cuts it off or refuses it.
class Attack {
 public:
  Attack(const RunningService& service) : _service(service) {
    _threads.emplace_back([this] { slowAndIdle(); });
    _threads.emplace_back([this] { endlessBody(); });
  }
  ~Attack() {
    _done = true;
    for (auto& thread : _threads) {
      thread.join();
    }
  }

 private:
  void slowAndIdle() {
    const std::string head = "GET /m/launch/project/validate HTTP/1.1\r\nX-Slow: ";
    std::vector<int> slow(300, -1);
    std::vector<int> idle(300, -1);
    auto nextByte = Clock::now();
    while (!_done) {
      bool byteDue = Clock::now() >= nextByte;
      for (int& fd : slow) {
        if (fd < 0 || closedByPeer(fd)) {
          if (fd >= 0) ::close(fd);
          fd = connectTo(_service.port(), kAttacker);
          if (fd >= 0) sendAll(fd, head);
        } else if (byteDue) {
          sendAll(fd, "a");
        }
      }
      for (int& fd : idle) {
        if (fd < 0 || closedByPeer(fd)) {
          if (fd >= 0) ::close(fd);
          fd = connectTo(_service.port(), kAttacker);
        }
      }
      if (byteDue) nextByte += std::chrono::seconds(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : slow) ::close(fd);
    for (int fd : idle) ::close(fd);
  }

  void endlessBody() {
    const std::string head = "PUT " + _service.forgedUpload() +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1099511627776\r\n\r\n";
    const std::string piece(64 * 1024, 'x');
    while (!_done) {
      int fd = connectTo(_service.port(), kAttacker);
      if (fd < 0) continue;
      if (sendAll(fd, head)) {
        while (!_done && sendAll(fd, piece)) {
        }
      }
      ::close(fd);
    }
  }

  const RunningService& _service;
  std::atomic<bool> _done{false};
  std::vector<std::thread> _threads;
};

struct PlayerFigures {
  std::vector<double> latencies;  // milliseconds
  std::size_t errors = 0;
};

// Each player checks its token and uploads 64 KiB, again and again.
PlayerFigures play(const RunningService& service, int players) {
  PlayerFigures all;
  std::mutex mutex;
  const std::string body(64 * 1024, 'e');
  auto until = Clock::now() + kRunTime;
  std::vector<std::thread> threads;
  for (int p = 0; p < players; ++p) {
    threads.emplace_back([&] {
      PlayerFigures mine;
      httplib::Client client("127.0.0.1", service.port());
      client.set_connection_timeout(10);
      client.set_read_timeout(10);
      while (Clock::now() < until) {
        auto begin = Clock::now();
        auto checked = client.Get("/m/launch/project/validate", {{"Authorization", service.token()}});
        mine.errors += !checked || checked->body != R"({"valid":true})";
        auto middle = Clock::now();
        auto uploaded = client.Put(service.upload().c_str(), body, "application/octet-stream");
        mine.errors += !uploaded || uploaded->status != 200;
        auto end = Clock::now();
        mine.latencies.push_back(std::chrono::duration<double, std::milli>(middle - begin).count());
        mine.latencies.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
      }
      std::lock_guard lock(mutex);
      all.latencies.insert(all.latencies.end(), mine.latencies.begin(), mine.latencies.end());
      all.errors += mine.errors;
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::sort(all.latencies.begin(), all.latencies.end());
  return all;
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

void report(benchmark::State& state, RunningService& service, const PlayerFigures& figures) {
  state.counters["requests_per_s"] =
      static_cast<double>(figures.latencies.size()) / std::chrono::duration<double>(kRunTime).count();
  state.counters["p50_ms"] = percentile(figures.latencies, 0.50);
  state.counters["p99_ms"] = percentile(figures.latencies, 0.99);
  state.counters["errors"] = static_cast<double>(figures.errors);
  state.counters["service_peak_MiB"] = service.peakMiB();
}

// range(0): players; range(1): 1 under attack, 0 alone (the baseline).
void BM_Players(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);  // a refused client finds its socket closed
  for (auto _ : state) {
    RunningService service;
    // The attack, when there is one, lasts until the service has exited.
    std::optional<Attack> attack;
    if (state.range(1)) {
      attack.emplace(service);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    report(state, service, play(service, static_cast<int>(state.range(0))));
    state.counters["sigterm_exit_ms"] = service.terminate();
  }
}
BENCHMARK(BM_Players)
    ->ArgNames({"players", "attacked"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({200, 0})
    ->Args({256, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Two recordings as big as an upload may be (256 MiB each).
std::pair<std::string, std::string> bigRecordings() {
  constexpr std::size_t kSize = 256u * 1024 * 1024;
  std::string game = "GEV\n1\n";
  game.reserve(kSize);
  for (std::uint64_t i = 0; game.size() + 80 < kSize; ++i) {
    game += "{\"a\": \"score " + std::to_string(i) + "\", \"e\": \"" + (i % 7 ? "score" : "level") +
            "\", \"t\": " + std::to_string(i * 10) + "}\n";
  }
  std::string input("INP\x02", 4);
  input.reserve(kSize);
  auto word = [&input](std::int32_t value) {
    for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i)));
  };
  for (std::int32_t i = 0; input.size() + 52 < kSize; ++i) {
    // A finger that moves for 30 records, then lifts.
    for (std::int32_t m = 0; m < 30 && input.size() + 52 < kSize; ++m, ++i) {
      for (std::int32_t w : {i * 16, 7, 0, 6, 0, (m * 2000) % 65536, (i * 7) % 65536, 0}) word(w);
    }
    for (std::int32_t w : {i * 16, 4, 0, 7, 0}) word(w);
  }
  return {std::move(game), std::move(input)};
}

// Clients each load the page, the CSV and the touches at once.
void BM_ReviewSixClientsBigRecordings(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto [game, input] = bigRecordings();
  for (auto _ : state) {
    RunningService service(true);
    const double beforeUploads = service.residentMiB();
    httplib::Client uploader("127.0.0.1", service.port());
    for (const auto& [address, body] : {std::pair{service.upload(), &game}, {service.inputUpload(), &input}}) {
      auto res = uploader.Put(address.c_str(), *body, "application/octet-stream");
      if (!res || res->status != 200) state.SkipWithError("the upload failed");
    }
    // The service summarises each upload for its index in the background:
    // idle is once its size has settled.
    double idle = service.residentMiB();
    double summarising = idle;
    for (int steady = 0; steady < 6;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double now = service.residentMiB();
      steady = std::abs(now - idle) < 2 ? steady + 1 : 0;
      idle = now;
      summarising = std::max(summarising, now);
    }
    std::atomic<bool> sampling{true};
    std::atomic<double> peak{idle};
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak.load(), service.residentMiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const std::string base = "/review/playtests/" + service.playtest();
    const std::string paths[] = {base, base + "/game.csv", base + "/touches.json"};
    std::mutex mutex;
    std::map<std::string, double> slowestStart;  // ms to the first byte, per answer
    std::map<std::string, double> slowestEnd;
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    const auto begin = Clock::now();
    for (int c = 0; c < state.range(1); ++c) {
      for (int p = 0; p < 3; ++p) {
        if (state.range(0) != 3 && state.range(0) != p) continue;
        clients.emplace_back([&, p] {
          httplib::Client client("127.0.0.1", service.port());
          client.set_basic_auth("operator", kOperatorPassword);
          client.set_read_timeout(120);
          std::optional<Clock::time_point> first;
          auto res = client.Get(paths[p], {{"Accept-Encoding", "gzip, deflate, br"}},
                                [&](const char*, std::size_t) {
                                  if (!first) first = Clock::now();
                                  return true;
                                });
          const auto end = Clock::now();
          if (!res || res->status != 200) ++failed;
          const char* names[] = {"page", "csv", "touches"};
          std::lock_guard lock(mutex);
          auto ms = [&](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - begin).count();
          };
          slowestStart[names[p]] = std::max(slowestStart[names[p]], ms(first.value_or(end)));
          slowestEnd[names[p]] = std::max(slowestEnd[names[p]], ms(end));
        });
      }
    }
    for (auto& client : clients) client.join();
    sampling = false;
    sampler.join();
    state.counters["before_uploads_MiB"] = beforeUploads;
    state.counters["summarising_peak_MiB"] = summarising;
    state.counters["idle_MiB"] = idle;
    state.counters["peak_above_idle_MiB"] = peak - idle;
    state.counters["failed"] = failed.load();
    for (const auto& [name, ms] : slowestStart) state.counters[name + "_first_byte_ms"] = ms;
    for (const auto& [name, ms] : slowestEnd) state.counters[name + "_done_ms"] = ms;
  }
}
// range(0): the answer (0 page, 1 CSV, 2 touches, 3 all three); range(1): clients.
BENCHMARK(BM_ReviewSixClientsBigRecordings)
    ->ArgNames({"answer", "clients"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 6})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
