// Logins against the service's password check, on 127.0.0.1: N clients post
// the right password again and again for a few seconds, with the login queue
// bounded (the service's default) and unbounded (the baseline, how logins
// waited before). Reported per run: logins answered per second ("authed" and
// "busy", the 503s that tell a client to come back), and the p50 and p99 of
// all answers in milliseconds.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "service.h"
#include "service_server.h"

using namespace vantorix::service;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRunTime = std::chrono::seconds(4);

void logins(benchmark::State& state, bool bounded) {
  const int clients = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/vantorix-logins-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  Settings settings;
  settings.dataDir = dir;
  Service service(settings);
  service.players().add("player", "a password");
  ConnectionLimits limits;
  if (!bounded) limits.maxLoginsInProgress = std::numeric_limits<std::size_t>::max();
  ServiceServer server(service, nullptr, limits);
  const int port = server.bind("127.0.0.1", 0);
  server.start();
  const std::string body = R"({"username":"player","password":"a password","urlScheme":"bench"})";

  for (auto _ : state) {
    std::atomic<std::uint64_t> authed{0};
    std::atomic<std::uint64_t> busy{0};
    std::mutex mutex;
    std::vector<double> times;
    std::vector<std::thread> threads;
    const auto end = Clock::now() + kRunTime;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        std::vector<double> mine;
        while (Clock::now() < end) {
          const auto start = Clock::now();
          auto res = client.Post("/m/launch/project/auth/ios", body, "application/json");
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (res && res->status == 200) ++authed;
          if (res && res->status == 503) {
            ++busy;
            // As a client told "Retry-After" would, without a second's wait in a benchmark.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }
        std::lock_guard lock(mutex);
        times.insert(times.end(), mine.begin(), mine.end());
      });
    }
    for (auto& thread : threads) thread.join();
    std::sort(times.begin(), times.end());
    const double seconds = std::chrono::duration<double>(kRunTime).count();
    state.counters["authed_per_s"] = static_cast<double>(authed) / seconds;
    state.counters["busy_per_s"] = static_cast<double>(busy) / seconds;
    state.counters["p50_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["p99_ms"] = times.empty() ? 0 : times[times.size() * 99 / 100];
  }
  server.stop();
  std::filesystem::remove_all(dir);
}

void BM_LoginsBounded(benchmark::State& state) { logins(state, true); }
void BM_LoginsUnboundedBaseline(benchmark::State& state) { logins(state, false); }

}  // namespace

BENCHMARK(BM_LoginsUnboundedBaseline)->Arg(4)->Arg(16)->Arg(64)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LoginsBounded)->Arg(4)->Arg(16)->Arg(64)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
