// The review site's big answers, on 127.0.0.1: the play-test page and the
// CSV of a game file of 20,000 events, fetched uncompressed (the baseline)
// and with "Accept-Encoding: gzip, deflate, br" as a browser sends it, which
// the service answers with gzip at its fastest level. Reported: the time to
// the whole answer and the bytes sent.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "service.h"
#include "service_server.h"

using namespace vantorix::service;

namespace {

constexpr const char* kPassword = "a benchmark's operator password";

// One service holding a single uploaded game file, shared by the four benchmarks. The constructor
// does everything the timed loops must not pay for: it starts the server, opens a play-test,
// uploads its events and builds the operator's Basic authorization header.
struct Site {
  Site() {
    char pattern[] = "/tmp/vantorix-review-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    Settings settings;
    settings.dataDir = dir;
    settings.operatorPassword = kPassword;
    service = std::make_unique<Service>(settings);
    service->players().add("player", "a password");
    server = std::make_unique<ServiceServer>(*service);
    // Port 0 lets the system pick a free port; the clients connect to the one bind returns.
    port = server->bind("127.0.0.1", 0);
    server->start();
    PlaytestStart start = service->startPlaytest("player");
    std::string game = "GEV\n1\n";
    // One JSON object per line after the two header lines. For i = 41 the text is "level 1 score
    // 287", the kind is "score" (41 % 3 is 2) and t is 10250.
    for (int i = 0; i < 20'000; ++i) {
      game += "{\"a\": \"level " + std::to_string(i % 40) + " score " + std::to_string(i * 7) +
              "\", \"e\": \"" + (i % 3 ? "score" : "level") + "\", \"t\": " + std::to_string(i * 250) +
              "}\n";
    }
    httplib::Client client("127.0.0.1", port);
    // The client already has the host and port, so only the path and query from "/u/" on are
    // passed.
    client.Put(start.gameEventUrl.substr(start.gameEventUrl.find("/u/")), game,
               "application/octet-stream");
    base = "/review/playtests/" + start.playtest.id;
    const std::string credentials = std::string("operator:") + kPassword;
    std::string encoded(sodium_base64_encoded_len(credentials.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating zero, which must not reach the header: the 40 bytes
    // of credentials give 57, and 56 characters remain.
    encoded.pop_back();
    authorization = "Basic " + encoded;
  }
  ~Site() {
    // The server works on a reference to the service, so it goes first; the folder is removed once
    // neither can still be using it.
    server.reset();
    service.reset();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::unique_ptr<Service> service;
  std::unique_ptr<ServiceServer> server;
  int port = 0;
  std::string base;
  std::string authorization;
};

Site& site() {
  // Built on the first call, which fetch makes before its timed loop, and destroyed at exit.
  static Site instance;
  return instance;
}

void fetch(benchmark::State& state, const std::string& suffix, const char* accepted) {
  Site& s = site();
  httplib::Client client("127.0.0.1", s.port);
  // The body stays as it was sent, so "bytes" is the compressed size and no decompression is
  // timed.
  client.set_decompress(false);
  client.set_keep_alive(true);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto res = client.Get(s.base + suffix, {{"Authorization", s.authorization}, {"Accept-Encoding", accepted}});
    if (!res || res->status != 200) {
      state.SkipWithError("no answer");
      break;
    }
    bytes = res->body.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PageUncompressedBaseline(benchmark::State& state) { fetch(state, "", "identity"); }
void BM_PageAsABrowserAsks(benchmark::State& state) { fetch(state, "", "gzip, deflate, br"); }
void BM_CsvUncompressedBaseline(benchmark::State& state) { fetch(state, "/game.csv", "identity"); }
void BM_CsvAsABrowserAsks(benchmark::State& state) { fetch(state, "/game.csv", "gzip, deflate, br"); }

}  // namespace

// Wall-clock time, because the answer is made on the server's threads while the measured thread
// mostly waits.
BENCHMARK(BM_PageUncompressedBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageAsABrowserAsks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvUncompressedBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvAsABrowserAsks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
