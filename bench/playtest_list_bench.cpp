// The review list of 1,000 play-tests whose two recordings are 4 KiB (the
// baseline) or 4 MiB each, with the state in SQLite and in the project's
// PostgreSQL server: a page reads the index alone, so its time must not grow
// with the recordings. The files are sparse files of their size in the
// service's upload folder; their summaries are recorded through the index as
// an upload would. Reported: the time of one page view (newest first, longest
// first, and a player search), the median of five runs on a shared machine.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service.h"
#include "service_server.h"
#include "support/postgres_server.h"
#include "support/temp_directory.h"

using namespace vantorix::service;

namespace {

constexpr int kPlaytests = 1000;
constexpr int kPlayers = 10;
constexpr const char* kOperatorPassword = "the operator's password";
enum Store { sqlite, postgres };

std::string authorization() {
  const std::string credentials = std::string("operator:") + kOperatorPassword;
  std::string encoded(sodium_base64_encoded_len(credentials.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(credentials.data()),
                    credentials.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.pop_back();
  return "Basic " + encoded;
}

struct Setup {
  vantorix::test::TempDirectory dir{"vantorix-list-bench"};
  std::unique_ptr<Service> service;
  std::unique_ptr<ServiceServer> server;
  int port = 0;

  Setup(Store store, std::uint64_t fileSize) {
    Settings settings;
    settings.dataDir = dir / "data";
    settings.operatorPassword = kOperatorPassword;
    if (store == postgres) settings.database = vantorix::test::PostgresServer::shared().newDatabase();
    service = std::make_unique<Service>(settings);
    for (int p = 0; p < kPlayers; ++p) service->players().add("player " + std::to_string(p), "pw");
    for (int i = 0; i < kPlaytests; ++i) {
      const std::string id = service->startPlaytest("player " + std::to_string(i % kPlayers)).playtest.id;
      for (const char* stream : {"game", "input"}) {
        const auto path = *service->uploads().pathFor(id, stream);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path).close();
        std::filesystem::resize_file(path, fileSize);
        RecordingSummary summary;
        summary.stream = stream;
        summary.size = fileSize;
        summary.lastUploadAt = Service::nowSeconds();
        summary.eventCount = fileSize / 40;
        summary.durationMs = static_cast<std::int64_t>(i) * 1000;
        summary.whole = true;
        summary.rightKind = true;
        // The stored version's own tag, so the background round finds
        // nothing new to read, as after real uploads.
        summary.tag = service->recordings().version(id, stream)->tag;
        summary.summarisedAt = Service::nowSeconds();
        service->summaries().record(id, summary);
      }
    }
    // A database in use has its statistics; a freshly filled one not yet.
    service->database().exec("ANALYZE");
    server = std::make_unique<ServiceServer>(*service);
    port = server->bind("127.0.0.1", 0);
    server->start();
  }

  static Setup& of(Store store, std::uint64_t size) {
    static std::unique_ptr<Setup> setups[2][2];
    auto& setup = setups[store][size > 4096];
    if (!setup) setup = std::make_unique<Setup>(store, size);
    return *setup;
  }
};

void BM_ListPage(benchmark::State& state) {
  const auto store = static_cast<Store>(state.range(0));
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(1));
  const char* paths[] = {"/review/", "/review/?sort=length", "/review/?player=player%205&page=2"};
  const std::string path = paths[state.range(2)];
  Setup& setup = Setup::of(store, size);
  httplib::Client client("127.0.0.1", setup.port);
  const httplib::Headers headers{{"Authorization", authorization()}};
  for (auto _ : state) {
    auto res = client.Get(path, headers);
    if (!res || res->status != 200 || res->body.find("data-playtest") == std::string::npos) {
      state.SkipWithError("the list did not answer");
      break;
    }
  }
}

}  // namespace

// Arguments: store (0 SQLite, 1 PostgreSQL), each recording's size, page
// (0 newest first, 1 longest first, 2 a player's second page).
BENCHMARK(BM_ListPage)
    ->ArgNames({"store", "file_bytes", "page"})
    ->ArgsProduct({{sqlite, postgres}, {4 << 10, 4 << 20}, {0, 1, 2}})
    ->MinTime(0.2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
