// Uploading a 64 MiB event file to a real S3-compatible object store on
// loopback (started by scripts/object_store) through a presigned address:
// the kit's upload against "curl -T" of the same file to the same address
// (with "Expect:" emptied and the signed content type, as the kit sends).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "s3_recording_store.h"
#include "support/object_store.h"
#include "upload_bench_file.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

constexpr std::size_t kFileSize = 64u << 20;
const std::string kFile = "upload-bench.evt";
std::string documentsDir;
std::string address;

bool kitUpload() {
  std::promise<bool> outcome;
  auto result = outcome.get_future();
  vantorix::VantorixSDK::sharedInstance().uploadFileToUrl(kFile, address, 0,
                                                          [&](bool ok) { outcome.set_value(ok); });
  return result.get();
}

void BM_Baseline_CurlCommandLine(benchmark::State& state) {
  const std::string command = "curl -s -o /dev/null -f -H 'Expect:' -H 'Content-Type: application/octet-stream' -T '" +
                              documentsDir + "/" + kFile + "' '" + address + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Baseline_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_KitUpload(benchmark::State& state) {
  for (auto _ : state) {
    if (!kitUpload()) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_KitUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto store = std::make_unique<vantorix::test::ObjectStore>();
  const vantorix::service::S3RecordingStore recordings(
      {store->endpoint(), store->region(), store->bucket(), "bench"},
      vantorix::service::S3RecordingStore::readCredentialsFile(store->credentialsFile()));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  address = recordings.uploadUrl("upload0bench", "game", now, 3600);

  auto directory = makeUploadBenchFile(kFile, kFileSize);
  if (!directory) return 1;
  documentsDir = *directory;
  kitUpload();  // the kit's threads and connection exist from here on

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  store.reset();
  std::filesystem::remove_all(documentsDir);
  return 0;
}
