// vantorix-service under pressure, all on loopback: players that check
// their token and upload 64 KiB again and again, alone (the baseline) and
// while one other peer holds 600 idle sockets, 600 that send their headers a
// byte a second, or 300 of each and one endless body the service refuses.
// Reported per run: the players' requests per second, p50 and p99, their
// errors, their share of what they get alone, the service's peak memory, and
// how long it takes to exit on SIGTERM while the attack goes on. And the
// review site under big recordings: six clients loading the play-test page,
// the CSV and the touches of two 256 MiB files at once, with the service's
// peak memory above its idle size and when each answer starts. The service
// is the real program, started for each run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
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
#include <functional>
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

// What the one hostile peer (127.0.0.2; the players are 127.0.0.1) does.
enum class AttackKind {
  none,
  // 600 sockets that connect and never send a byte.
  idle,
  // 600 sockets that send their headers a byte a second.
  slow,
  // 300 of each, and one endless body under a forged signature.
  mixed,
};

// Whatever the service closes or refuses is connected again 50 ms later: the
// peer holds its sockets; it does not flood the service with new ones.
class Attack {
 public:
  Attack(const RunningService& service, AttackKind kind) : _service(service) {
    const std::size_t slow = kind == AttackKind::slow ? 600 : kind == AttackKind::mixed ? 300 : 0;
    const std::size_t idle = kind == AttackKind::idle ? 600 : kind == AttackKind::mixed ? 300 : 0;
    _threads.emplace_back([this, slow, idle] { slowAndIdle(slow, idle); });
    if (kind == AttackKind::mixed) {
      _threads.emplace_back([this] { endlessBody(); });
    }
  }
  ~Attack() {
    _done = true;
    for (auto& thread : _threads) {
      thread.join();
    }
  }

 private:
  // One look (a poll of all the sockets) every 50 ms for those closed, so
  // that the peer's own bookkeeping costs the shared machine little.
  void slowAndIdle(std::size_t slowCount, std::size_t idleCount) {
    const std::string head = "GET /m/launch/project/validate HTTP/1.1\r\nX-Slow: ";
    std::vector<pollfd> sockets(slowCount + idleCount, pollfd{-1, POLLIN, 0});
    auto isSlow = [slowCount](std::size_t i) { return i < slowCount; };
    auto nextByte = Clock::now();
    while (!_done) {
      const bool byteDue = Clock::now() >= nextByte;
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        int& fd = sockets[i].fd;
        if (fd >= 0 && (sockets[i].revents & (POLLIN | POLLHUP | POLLERR)) && closedByPeer(fd)) {
          ::close(fd);
          fd = -1;
        }
        if (fd < 0) {
          fd = connectTo(_service.port(), kAttacker);
          if (fd >= 0 && isSlow(i)) sendAll(fd, head);
        } else if (byteDue && isSlow(i)) {
          sendAll(fd, "a");
        }
      }
      if (byteDue) nextByte += std::chrono::seconds(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::poll(sockets.data(), sockets.size(), 0);
    }
    for (const auto& socket : sockets) {
      if (socket.fd >= 0) ::close(socket.fd);
    }
  }

  void endlessBody() {
    const std::string head = "PUT " + _service.forgedUpload() +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1099511627776\r\n\r\n";
    const std::string piece(64 * 1024, 'x');
    while (!_done) {
      int fd = connectTo(_service.port(), kAttacker);
      if (fd >= 0) {
        if (sendAll(fd, head)) {
          while (!_done && sendAll(fd, piece)) {
          }
        }
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  const RunningService& _service;
  std::atomic<bool> _done{false};
  std::vector<std::thread> _threads;
};

struct PlayerAnswer {
  Clock::time_point at;  // when it came
  double ms;
  bool failed;
};

struct PlayerFigures {
  std::vector<PlayerAnswer> answers;

  // Those that came within [from, to).
  std::vector<PlayerAnswer> within(Clock::time_point from, Clock::time_point to) const {
    std::vector<PlayerAnswer> some;
    for (const auto& answer : answers) {
      if (answer.at >= from && answer.at < to) some.push_back(answer);
    }
    return some;
  }
};

// Each player checks its token and uploads 64 KiB, again and again, while
// `meanwhile` runs on the calling thread.
PlayerFigures play(const RunningService& service, int players, const std::function<void()>& meanwhile) {
  PlayerFigures all;
  std::mutex mutex;
  std::atomic<bool> done{false};
  const std::string body(64 * 1024, 'e');
  std::vector<std::thread> threads;
  for (int p = 0; p < players; ++p) {
    threads.emplace_back([&] {
      std::vector<PlayerAnswer> mine;
      httplib::Client client("127.0.0.1", service.port());
      client.set_connection_timeout(10);
      client.set_read_timeout(10);
      auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
      };
      while (!done) {
        auto begin = Clock::now();
        auto checked = client.Get("/m/launch/project/validate", {{"Authorization", service.token()}});
        auto middle = Clock::now();
        mine.push_back({middle, ms(begin, middle), !checked || checked->body != R"({"valid":true})"});
        auto uploaded = client.Put(service.upload().c_str(), body, "application/octet-stream");
        auto end = Clock::now();
        mine.push_back({end, ms(middle, end), !uploaded || uploaded->status != 200});
      }
      std::lock_guard lock(mutex);
      all.answers.insert(all.answers.end(), mine.begin(), mine.end());
    });
  }
  meanwhile();
  done = true;
  for (auto& thread : threads) {
    thread.join();
  }
  return all;
}

double percentile(std::vector<PlayerAnswer> answers, double p) {
  if (answers.empty()) return 0;
  std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.ms < b.ms; });
  return answers[std::min(answers.size() - 1, static_cast<std::size_t>(p * answers.size()))].ms;
}

std::size_t failures(const std::vector<PlayerAnswer>& answers) {
  return static_cast<std::size_t>(
      std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.failed; }));
}

// range(0): players; range(1): the attack (0 none, the baseline; 3 mixed),
// under way for half a second before the players start and until the
// service has exited, so that its stop is timed under the attack.
void BM_Players(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);  // a refused client finds its socket closed
  for (auto _ : state) {
    RunningService service;
    std::optional<Attack> attack;
    if (state.range(1)) {
      attack.emplace(service, static_cast<AttackKind>(state.range(1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const auto figures = play(service, static_cast<int>(state.range(0)),
                              [] { std::this_thread::sleep_for(kRunTime); });
    state.counters["requests_per_s"] =
        static_cast<double>(figures.answers.size()) / std::chrono::duration<double>(kRunTime).count();
    state.counters["p50_ms"] = percentile(figures.answers, 0.50);
    state.counters["p99_ms"] = percentile(figures.answers, 0.99);
    state.counters["errors"] = static_cast<double>(failures(figures.answers));
    state.counters["service_peak_MiB"] = service.peakMiB();
    state.counters["sigterm_exit_ms"] = service.terminate();
  }
}
BENCHMARK(BM_Players)
    ->ArgNames({"players", "attack"})
    ->Args({8, 0})
    ->Args({8, 3})
    ->Args({200, 0})
    ->Args({256, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The players' share of what they get alone. On a shared machine the
// players' own rate drifts by a fifth to a third from one run to the next
// and stalls now and then for a moment (other processes' disk flushes,
// above all), far more than the attack costs. So the players play
// throughout one run against one service while the attack comes and goes in
// windows of a second, ten of each, in pairs off-on, on-off, ...: each
// window under attack is compared with its neighbour alone (the baseline),
// under the same load, and the share is the median of the ten ratios.
// range(0): the attack (1 idle, 2 slow, 3 mixed).
void BM_PlayersShare(benchmark::State& state) {
  ::signal(SIGPIPE, SIG_IGN);
  constexpr int kPlayers = 8;
  constexpr auto kWindow = std::chrono::seconds(1);
  constexpr int kPairs = 10;
  const auto kind = static_cast<AttackKind>(state.range(0));
  for (auto _ : state) {
    RunningService service;
    struct Window {
      bool attacked;
      Clock::time_point from, to;
    };
    std::vector<Window> windows;
    const auto figures = play(service, kPlayers, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      for (int pair = 0; pair < kPairs; ++pair) {
        for (int half = 0; half < 2; ++half) {
          const bool attacked = (half == 1) == (pair % 2 == 0);
          std::optional<Attack> attack;
          const auto from = Clock::now();
          if (attacked) attack.emplace(service, kind);
          std::this_thread::sleep_until(from + kWindow);
          attack.reset();  // its sockets closed within the window
          windows.push_back({attacked, from, Clock::now()});
        }
      }
    });
    std::vector<PlayerAnswer> under[2];
    double seconds[2] = {0, 0};
    std::vector<double> ratios;
    double pairRate[2] = {0, 0};
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const auto& window = windows[i];
      const auto answers = figures.within(window.from, window.to);
      const double length = std::chrono::duration<double>(window.to - window.from).count();
      under[window.attacked].insert(under[window.attacked].end(), answers.begin(), answers.end());
      seconds[window.attacked] += length;
      pairRate[window.attacked] = static_cast<double>(answers.size()) / length;
      if (i % 2 == 1) {
        ratios.push_back(pairRate[1] / pairRate[0]);
      }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["alone_per_s"] = static_cast<double>(under[0].size()) / seconds[0];
    state.counters["attacked_per_s"] = static_cast<double>(under[1].size()) / seconds[1];
    state.counters["share_pct"] = 100 * (ratios[kPairs / 2 - 1] + ratios[kPairs / 2]) / 2;
    state.counters["p99_alone_ms"] = percentile(under[0], 0.99);
    state.counters["p99_attacked_ms"] = percentile(under[1], 0.99);
    state.counters["errors"] = static_cast<double>(failures(under[0]) + failures(under[1]));
  }
}
BENCHMARK(BM_PlayersShare)->ArgName("attack")->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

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
