// The kit's uploads to the reference service, which takes appends: after the
// first whole upload each pass sends only the new bytes, and the service's
// copy is the local file after every pass, also when the service's copy is
// not what the kit expects (a 409) and when a restarted game sends what its
// last run left. The upload worker sleeps on the manual clock; the files,
// the network and the service's store are real.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/outbox.h"
#include "facade/facade.h"
#include "platform/runtime/file_system.h"
#include "service.h"
#include "service_server.h"
#include "support/read_file.h"
#include "support/temp_directory.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::readFile;

class ServiceKitAppends : public ::testing::Test {
 protected:
  void SetUp() override {
    service::Settings settings;
    settings.dataDir = _root / "data";
    _service = std::make_unique<service::Service>(settings);
    _server = std::make_unique<service::ServiceServer>(*_service);
    const int port = _server->bind("127.0.0.1", 0);
    _server->start();
    // The addresses are signed for the base address the server got.
    settings.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    _signing = std::make_unique<service::Service>(settings);
    _signing->players().add("player", "a password");
    startGame();
  }

  void TearDown() override {
    _own.reset();
    _server.reset();
    _service.reset();
  }

  // A new play-test, its recording started now: both streams go to it.
  service::PlaytestStart startRecording() {
    service::PlaytestStart start = _signing->startPlaytest("player");
    const auto passes = kit().uploadWorker().completedPassesForTesting();
    const bool running = vars().startedEventThread;
    sdk().initialiseEventsWithGameEventUrl(start.gameEventUrl, start.inputEventUrl, clock().wallMilliseconds());
    if (!running) {
      EXPECT_TRUE(kit().uploadWorker().waitForPassesForTesting(passes + 1, 20s));
      EXPECT_TRUE(clock().waitForWaiters(1, 10s));
    }
    return start;
  }

  void record(int events) {
    for (int i = 0; i < events; ++i) {
      clock().advance(100ms);
      sdk().emitGameEvent("checkpoint " + std::to_string(i), "progress");
      sdk().emitInputEvent({6, 0, 6, 0, 100 * i, 200 * i, 0});
    }
  }

  // The next pass, and the end of both its uploads.
  void runPass() {
    const auto passes = kit().uploadWorker().completedPassesForTesting();
    const auto finished = kit().uploadWorker().finishedUploadsForTesting();
    clock().advance(30s);
    ASSERT_TRUE(kit().uploadWorker().waitForPassesForTesting(passes + 1, 20s));
    ASSERT_TRUE(kit().uploadWorker().waitForFinishedUploadsForTesting(finished + 2, 20s));
    ASSERT_TRUE(clock().waitForWaiters(1, 10s));
  }

  std::string stored(const service::PlaytestStart& start, const char* stream) {
    return _service->recordings().read(start.playtest.id, stream).value_or("(none)");
  }
  std::filesystem::path storedPath(const service::PlaytestStart& start, const char* stream) {
    return _service->recordings().location(start.playtest.id, stream);
  }

  // Both of the play-test's stored copies are the local files.
  void expectStoredCopiesAreTheFiles(const service::PlaytestStart& start, const std::string& gameFile,
                                     const std::string& inputFile) {
    EXPECT_TRUE(stored(start, "game") == readFile(localPath(gameFile))) << "game";
    EXPECT_TRUE(stored(start, "input") == readFile(localPath(inputFile))) << "input";
  }

  std::string shown(const std::string& url) { return UploadWorker::addressForLog(url); }
  std::uint64_t size(const std::string& file) { return kit().platform().documents().files().size(localPath(file)).value(); }
  std::string localPath(const std::string& file) const { return (_documents / file).string(); }

  // A start of the game: a kit of its own over the game's documents folder,
  // its clock going on from where the last start's stopped.
  void startGame() {
    const auto wall = _own ? std::optional(clock().wallNow()) : std::nullopt;
    _own.emplace();
    _own->platform().documents().setDirectory(_documents.path().string());
    if (wall) clock().setWallTime(*wall);
  }

  test::ManualClock& clock() { return _own->clock(); }
  test::LogCapture& log() { return _own->log(); }
  Facade& kit() { return _own->facade(); }
  VantorixSDK& sdk() { return _own->sdk(); }
  const KitVariables& vars() { return _own->variables(); }

 private:
  test::TempDirectory _root{"vantorix-appends"};
  // What outlives a start of the game.
  test::TempDirectory _documents{"vantorix-docs"};
  std::optional<test::TestKit> _own;
  std::unique_ptr<service::Service> _service;
  std::unique_ptr<service::Service> _signing;
  std::unique_ptr<service::ServiceServer> _server;
};

TEST_F(ServiceKitAppends, EveryPassLeavesTheServicesCopyEqualToTheFileAndSendsOnlyTheNewBytes) {
  const auto start = startRecording();
  const std::string game = *vars().gameEventFilename.get();
  const std::string input = *vars().inputEventFilename.get();
  const std::string shownGame = shown(start.gameEventUrl);

  record(20);
  runPass();
  EXPECT_TRUE(log().contains("SDK > Uploading " + game + " to " + shownGame));
  expectStoredCopiesAreTheFiles(start, game, input);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    const std::uint64_t held = size(game);
    record(20);
    log().clear();
    runPass();
    EXPECT_TRUE(log().contains("SDK > Appending " + game + " to " + shownGame + " from byte " + std::to_string(held)));
    EXPECT_FALSE(log().contains("SDK > Uploading " + game + " to " + shownGame));
    expectStoredCopiesAreTheFiles(start, game, input);
    EXPECT_FALSE(vars().hasUpdatedGameEvents || vars().hasUpdatedInputEvents);
  }

  // The service's copy changed behind the kit's back: it answers the append
  // with a 409 and its own size, from which the kit resumes, or sends the
  // file whole when that size is past the file's end.
  struct Change {
    const char* what;
    std::uint64_t keep;  // bytes left of the stored copy (0: all of it), then `added`
    std::string added;
    std::vector<std::string> lines;
  };
  const std::uint64_t now = size(game);
  const std::string failed409 = "SDK > Failed with code 409 to append " + game + " to " + shownGame;
  const Change changes[] = {
      {"the last append lost", now - 40, "",
       {"SDK > Appending " + game + " to " + shownGame + " from byte " + std::to_string(now),
        "SDK > Resuming " + game + " at " + shownGame + " from byte " + std::to_string(now - 40),
        "SDK > Appending " + game + " to " + shownGame + " from byte " + std::to_string(now - 40)}},
      {"more than the file holds", 0, std::string(64 << 10, 'x'), {}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const std::uint64_t held = size(game);
    const std::uint64_t keep = change.keep == 0 ? held : change.keep;
    std::filesystem::resize_file(storedPath(start, "game"), keep);
    std::ofstream(storedPath(start, "game"), std::ios::binary | std::ios::app) << change.added;
    record(5);
    log().clear();
    runPass();
    std::vector<std::string> gameLines;
    for (const auto& line : log().lines()) {
      if (line.find(game) != std::string::npos) gameLines.push_back(line);
    }
    const std::vector<std::string> whole = {
        "SDK > Appending " + game + " to " + shownGame + " from byte " + std::to_string(held), failed409,
        "SDK > Uploading " + game + " to " + shownGame};
    EXPECT_EQ(gameLines, change.lines.empty() ? whole : change.lines);
    expectStoredCopiesAreTheFiles(start, game, input);
    EXPECT_FALSE(vars().hasUpdatedGameEvents);
  }
  // Either way the next pass appends again.
  const std::uint64_t held = size(game);
  record(5);
  runPass();
  EXPECT_TRUE(log().contains("SDK > Appending " + game + " to " + shownGame + " from byte " + std::to_string(held)));
  expectStoredCopiesAreTheFiles(start, game, input);
}

// A game that ends with writes its receiver has not had leaves them in the
// outbox with the offset the receiver gave; the next start sends only the
// rest, and the new recording's files go whole first.
TEST_F(ServiceKitAppends, ARestartedGameSendsWhatItsLastRunLeftAsAnAppend) {
  const auto first = startRecording();
  const std::string game = *vars().gameEventFilename.get();
  const std::string input = *vars().inputEventFilename.get();
  record(20);
  runPass();
  expectStoredCopiesAreTheFiles(first, game, input);
  const std::uint64_t gameHeld = size(game);
  const std::uint64_t inputHeld = size(input);
  record(20);
  EXPECT_NE(stored(first, "game"), readFile(localPath(game)));

  // The game ends and starts again: only the documents directory is left.
  startGame();
  const auto deliveries = kit().outbox().deliveriesEndedForTesting();
  const auto second = startRecording();
  kit().outbox().waitForDeliveriesForTesting();
  ASSERT_GE(kit().outbox().deliveriesEndedForTesting(), deliveries + 2);
  EXPECT_TRUE(log().contains("SDK > Appending " + game + " to " + shown(first.gameEventUrl) + " from byte " +
                           std::to_string(gameHeld)));
  EXPECT_TRUE(log().contains("SDK > Appending " + input + " to " + shown(first.inputEventUrl) + " from byte " +
                           std::to_string(inputHeld)));
  expectStoredCopiesAreTheFiles(first, game, input);

  const std::string newGame = *vars().gameEventFilename.get();
  record(5);
  runPass();
  EXPECT_TRUE(log().contains("SDK > Uploading " + newGame + " to " + shown(second.gameEventUrl)));
  expectStoredCopiesAreTheFiles(second, newGame, *vars().inputEventFilename.get());
}

}  // namespace
}  // namespace vantorix
