// The kit against the reference service keeping its recordings in a real
// S3-compatible object store on 127.0.0.1 (started for each test by
// scripts/object_store): "playtest new" hands out presigned addresses, the kit
// uploads straight to the store, and the service reads the objects back. The
// upload worker sleeps on the manual clock; the store's clock is real.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "facade/facade.h"
#include "launch_url.h"
#include "service.h"
#include "support/object_store.h"
#include "support/read_file.h"
#include "support/service_playtest.h"
#include "support/temp_directory.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::Launch;
using test::readFile;

constexpr const char* kScheme = "game-scheme";
constexpr const char* kPlayer = "alice";
// Needs encoding in a key and twice more in the launch URL.
constexpr const char* kPrefix = "play tests+/2026";

class ServiceKitObjectStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(store = std::make_unique<test::ObjectStore>());
    settings.dataDir = root / "data";
    settings.store = "s3";
    settings.s3Endpoint = store->endpoint();
    settings.s3Region = store->region();
    settings.s3Bucket = store->bucket();
    settings.s3Prefix = kPrefix;
    settings.s3CredentialsFile = store->credentialsFile();
    service = std::make_unique<service::Service>(settings);
    service->players().add(kPlayer, "correct horse battery staple");
  }

  void TearDown() override { service.reset(); }

  // Runs a command of vantorix-service with the test's settings; every line
  // it prints is kept for the look for secrets.
  int command(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::istringstream in;
    std::ostringstream outText, errText;
    const int status = service::Commands::run(args, settings, in, outText, errText);
    printed += outText.str() + errText.str();
    if (out) *out = outText.str();
    if (err) *err = errText.str();
    EXPECT_EQ(status, 0) << errText.str();
    return status;
  }

  Launch newPlaytest() {
    std::string out, err;
    if (command({"playtest", "new", "--player", kPlayer, "--scheme", kScheme}, &out, &err) != 0) return {};
    return test::launchFromOutput(out, err);
  }

  test::StoredFiles storedFiles(const std::string& playtest) {
    std::string out;
    command({"playtest", "files", playtest}, &out);
    return test::storedFilesFromOutput(out);
  }

  void open(const std::string& url) { test::openLaunchUrl(kit, own.clock(), url); }
  void runPass(std::uint64_t uploads) { test::runUploadPass(kit, own.clock(), uploads); }

  void emitBothStreams(int round) {
    sdk.emitGameEvent("level " + std::to_string(round) + " \"boss\" \\ done", "level_end");
    sdk.emitGameEvent("caf\xC3\xA9\ttab", "note");
    sdk.emitInputEvent({3, 0, 7, round});
  }

  std::string localFile(const OptionalText& name) const { return readFile(own.file(*name)); }

  void expectNoSecretIn(const std::vector<std::string>& lines) const {
    for (const auto& line : lines) {
      EXPECT_EQ(line.find(store->secretKey()), std::string::npos) << line;
    }
  }

  std::unique_ptr<test::ObjectStore> store;
  test::TempDirectory root{"vantorix-service"};
  service::Settings settings;
  std::unique_ptr<service::Service> service;
  std::string printed;
  // Ends its threads and waits for its requests before the store goes.
  test::TestKit own;
  test::LogCapture& log = own.log();
  Facade& kit = own.facade();
  const KitVariables& vars = kit.variables();
  VantorixSDK& sdk = kit.sdk();
};

TEST_F(ServiceKitObjectStore, TheRecordingsGoStraightToTheStoreAndReadBackByteForByte) {
  const Launch launch = newPlaytest();
  open(launch.url);
  const std::string objects = "/" + store->bucket() + "/play%20tests%2B/2026/" + launch.playtest;
  EXPECT_EQ(vars.gameEventUrl.get()->rfind(store->endpoint() + objects + "/game?X-Amz-Algorithm=AWS4-HMAC-SHA256&", 0),
            0u);
  EXPECT_EQ(vars.inputEventUrl.get()->rfind(store->endpoint() + objects + "/input?X-Amz-Algorithm=AWS4-HMAC-SHA256&", 0),
            0u);
  auto files = storedFiles(launch.playtest);
  EXPECT_EQ(files["game"], std::make_pair("s3://" + store->bucket() + "/" + kPrefix + "/" + launch.playtest + "/game",
                                          std::string("-")));
  EXPECT_EQ(files["input"].second, "-");

  EXPECT_EQ(service->recordings().lastUploadAt(launch.playtest, "game"), std::nullopt);

  // The second round replaces each object with the longer file.
  const std::int64_t before = service::Service::nowSeconds();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    emitBothStreams(round);
    runPass(2);
    EXPECT_FALSE(vars.hasUpdatedGameEvents);
    EXPECT_FALSE(vars.hasUpdatedInputEvents);
    const std::string game = localFile(vars.gameEventFilename.get());
    const std::string input = localFile(vars.inputEventFilename.get());
    EXPECT_EQ(service->recordings().read(launch.playtest, "game"), game);
    EXPECT_EQ(service->recordings().read(launch.playtest, "input"), input);
    files = storedFiles(launch.playtest);
    EXPECT_EQ(files["game"].second, std::to_string(game.size()));
    EXPECT_EQ(files["input"].second, std::to_string(input.size()));
    // The store's clock is this machine's; its times have whole seconds.
    auto uploaded = service->recordings().lastUploadAt(launch.playtest, "input");
    ASSERT_TRUE(uploaded);
    EXPECT_GE(*uploaded, before - 1);
    EXPECT_LE(*uploaded, service::Service::nowSeconds() + 1);
  }

  // The address signs the kit's content type: the same address with another
  // type, as someone holding it might try to store a page, is refused.
  const std::string address = *vars.gameEventUrl.get();
  const auto pathAt = address.find('/', std::string("http://").size());
  httplib::Client client(address.substr(0, pathAt));
  auto answer = client.Put(address.substr(pathAt), "<script>", "text/html");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  EXPECT_EQ(service->recordings().read(launch.playtest, "game"), localFile(vars.gameEventFilename.get()));

  expectNoSecretIn(log.lines());
  expectNoSecretIn({printed, launch.url});
}

// An address the store refuses: the kit keeps the file marked and tries again
// at the next pass, and the other stream is unaffected.
enum class Refusal { Expired, Tampered };

class ServiceKitObjectStoreRefusal : public ServiceKitObjectStore,
                                     public ::testing::WithParamInterface<Refusal> {};

TEST_P(ServiceKitObjectStoreRefusal, IsA403AndTheFileStaysMarked) {
  const Launch launch = newPlaytest();
  const std::int64_t now = service::Service::nowSeconds();
  std::string game = service->recordings().uploadUrl(launch.playtest, "game", now, 3600);
  if (GetParam() == Refusal::Expired) {
    // Signed an hour ago to live a minute.
    game = service->recordings().uploadUrl(launch.playtest, "game", now - 3600, 60);
  } else {
    char& digit = game.back();
    digit = digit == '0' ? '1' : '0';
  }
  const std::string input = service->recordings().uploadUrl(launch.playtest, "input", now, 3600);
  open(service::LaunchUrl::build(kScheme, launch.token, game, input, service::Service::nowMilliseconds()));
  ASSERT_EQ(vars.gameEventUrl.get(), game);

  emitBothStreams(0);
  const std::string refused = "SDK > Failed with code 403 to upload " + *vars.gameEventFilename.get() + " to ";
  const auto refusals = [&] {
    std::size_t count = 0;
    for (const auto& line : log.lines()) count += line.rfind(refused, 0) == 0;
    return count;
  };
  for (std::size_t pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    runPass(pass == 1 ? 2 : 1);
    // The two uploads run side by side: the input file's may end after the refusal.
    ASSERT_TRUE(own.eventually([&] { return refusals() >= pass && !vars.hasUpdatedInputEvents; }, 10s));
    EXPECT_TRUE(vars.hasUpdatedGameEvents);
  }
  EXPECT_EQ(service->recordings().read(launch.playtest, "game"), std::nullopt);
  EXPECT_EQ(service->recordings().read(launch.playtest, "input"), localFile(vars.inputEventFilename.get()));
  expectNoSecretIn(log.lines());
}

INSTANTIATE_TEST_SUITE_P(Addresses, ServiceKitObjectStoreRefusal,
                         ::testing::Values(Refusal::Expired, Refusal::Tampered),
                         [](const auto& info) { return info.param == Refusal::Expired ? "Expired" : "Tampered"; });

}  // namespace
}  // namespace vantorix
