// vantorix-service under pressure, all on 127.0.0.1: players that check
// their token and upload 64 KiB again and again, alone (the baseline) and
// while 64 clients send their headers a byte a second, 64 sockets sit idle
// and one client streams an endless body the service refuses. Reported per
// run: the players' requests per second, p50 and p99, their errors, the
// service's peak memory, and how long it takes to exit on SIGTERM while the
// attack goes on. The service is the real program, started for each run.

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
#include <atomic>
#include <chrono>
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

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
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
  RunningService() {
    char pattern[] = "/tmp/vantorix-pressure-XXXXXX";
    _dir = ::mkdtemp(pattern);
    Settings settings;
    settings.dataDir = _dir;
    Service service(settings);
    service.players().add("player", "a password");
    PlaytestStart start = service.startPlaytest("player");
    _token = start.launchToken;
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
  pid_t _pid = -1;
  int _port = 0;
};

// 64 clients a byte a second into their headers, 64 idle sockets and one
// endless refused body, each started again once the service cuts it off.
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
    std::vector<int> slow(64, -1);
    std::vector<int> idle(64, -1);
    auto nextByte = Clock::now();
    while (!_done) {
      bool byteDue = Clock::now() >= nextByte;
      for (int& fd : slow) {
        if (fd < 0 || closedByPeer(fd)) {
          if (fd >= 0) ::close(fd);
          fd = connectTo(_service.port());
          if (fd >= 0) sendAll(fd, head);
        } else if (byteDue) {
          sendAll(fd, "a");
        }
      }
      for (int& fd : idle) {
        if (fd < 0 || closedByPeer(fd)) {
          if (fd >= 0) ::close(fd);
          fd = connectTo(_service.port());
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
      int fd = connectTo(_service.port());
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

}  // namespace

BENCHMARK_MAIN();
