// The kit's token check against the service's own speed: the same server
// answering a 404 (no handler, no database) is the baseline, at 1, 16 and 256
// kept-alive connections, with the state in SQLite and in the project's
// PostgreSQL server (scripts/postgres). Reported per run: requests per
// second, p50 and p99 in milliseconds, and errors.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service.h"
#include "service_server.h"
#include "support/postgres_server.h"
#include "support/temp_directory.h"

using namespace vantorix::service;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRunTime = std::chrono::seconds(3);
enum Store { sqlite, postgres };
enum Target { notFound, tokenCheck };

// One service with a player and a valid token, kept for every run of its store.
struct Setup {
  vantorix::test::TempDirectory dir{"vantorix-token-bench"};
  std::unique_ptr<Service> service;
  std::unique_ptr<ServiceServer> server;
  std::string token;
  int port = 0;

  explicit Setup(Store store) {
    Settings settings;
    settings.dataDir = dir / "data";
    if (store == postgres) {
      settings.database = vantorix::test::PostgresServer::shared().newDatabase();
    }
    service = std::make_unique<Service>(settings);
    service->players().add("player", "a password of some length");
    token = service->startPlaytest("player").launchToken;
    // Every connection the benchmark opens is kept for the whole run.
    ConnectionLimits limits;
    limits.maxRequestsPerConnection = 1'000'000;
    limits.maxConnectionsPerPeer = limits.maxConnections;
    server = std::make_unique<ServiceServer>(*service, nullptr, limits);
    port = server->bind("127.0.0.1", 0);
    server->start();
  }

  static Setup& of(Store store) {
    static std::unique_ptr<Setup> setups[2];
    if (!setups[store]) setups[store] = std::make_unique<Setup>(store);
    return *setups[store];
  }
};

double percentile(const std::vector<double>& sorted, double p) {
  return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
}

void BM_Requests(benchmark::State& state) {
  const auto store = static_cast<Store>(state.range(0));
  const auto target = static_cast<Target>(state.range(1));
  const int connections = static_cast<int>(state.range(2));
  Setup& setup = Setup::of(store);
  const std::string path = target == tokenCheck ? "/m/launch/project/validate" : "/no/such/page";
  const std::string expected = target == tokenCheck ? "{\"valid\":true}" : "";

  for (auto _ : state) {
    std::vector<double> latencies;
    std::mutex mutex;
    std::atomic<long> errors{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i) {
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", setup.port);
        client.set_keep_alive(true);
        std::vector<double> mine;
        while (!go) std::this_thread::yield();
        const auto end = Clock::now() + kRunTime;
        while (Clock::now() < end) {
          const auto started = Clock::now();
          auto res = client.Get(path, {{"Authorization", setup.token}});
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
          const int wanted = target == tokenCheck ? 200 : 404;
          if (!res || res->status != wanted || (target == tokenCheck && res->body != expected)) {
            ++errors;
          }
        }
        std::lock_guard lock(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    go = true;
    for (auto& client : clients) client.join();
    std::sort(latencies.begin(), latencies.end());
    state.counters["requests_per_s"] =
        static_cast<double>(latencies.size()) / std::chrono::duration<double>(kRunTime).count();
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["errors"] = static_cast<double>(errors);
  }
}

}  // namespace

// Arguments: store (0 SQLite, 1 PostgreSQL), target (0 a 404, 1 the token check), connections.
BENCHMARK(BM_Requests)
    ->ArgNames({"store", "token_check", "connections"})
    ->ArgsProduct({{sqlite, postgres}, {notFound, tokenCheck}, {1, 16, 256}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
