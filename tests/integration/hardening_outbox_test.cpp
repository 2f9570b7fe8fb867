// Recordings outlive the app: a game killed with SIGKILL while it records
// leaves its files marked as owed to their receivers, and the next start
// delivers them whole, oldest first, each to its own address. The game is a
// real process (tools/outbox_recorder.cpp) killed at random moments.
//
// Each start of the game is a kit of the test's own (its own platform, clock
// and log) over the test's documents folder; a later start is a new kit over
// the same folder.
//
// The kill test prints its figures on one line beginning "outbox:".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "events/outbox.h"
#include "facade/facade.h"
#include "platform/runtime/uuid.h"
#include "support/fault_receiver.h"
#include "support/http_test_server.h"
#include "support/read_file.h"
#include "support/temp_directory.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

extern char** environ;

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::readFile;

// A start of the game over `documents`: a kit of its own, sending through
// the real session, at the real date (the killed runs' files carry theirs).
struct Start {
  explicit Start(const test::TempDirectory& documents) {
    own.platform().documents().setDirectory(documents.path().string());
    own.clock().setWallTime(std::chrono::system_clock::now());
  }
  std::string gameFile() const { return own.variables().gameEventFilename.get().value(); }
  // Runs the kit's main loop until `condition` holds.
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
    return own.eventually(condition, timeout);
  }

  test::TestKit own;
  Facade& kit = own.facade();
  VantorixSDK& sdk = own.sdk();
  test::LogCapture& log = own.log();
};

// One run of the recording game, killed once it has accepted `killAfter`
// events (or, with none, as soon as it has named its files). It flushes every
// `flushEvery` events, or never with 0.
struct KilledRun {
  std::string gameFile, inputFile;
  int accepted = 0;
};

KilledRun recordAndKill(const test::TempDirectory& documents, const std::string& gameUrl, const std::string& inputUrl,
                        int killAfter, int flushEvery = 50) {
  KilledRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = VANTORIX_OUTBOX_RECORDER;
  std::string folder = documents.path().string();
  std::string flushes = std::to_string(flushEvery);
  std::vector<char*> argv = {program.data(), folder.data(), const_cast<char*>(gameUrl.c_str()),
                             const_cast<char*>(inputUrl.c_str()), flushes.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool named = false;
  while (std::chrono::steady_clock::now() < deadline && !(named && run.accepted >= killAfter)) {
    pollfd readable{out[0], POLLIN, 0};
    if (poll(&readable, 1, 1000) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
      std::istringstream line(buffer.substr(0, end));
      std::string word;
      line >> word;
      if (word == "files") {
        line >> run.gameFile >> run.inputFile;
        named = true;
      } else if (word == "accepted") {
        int n = -1;
        line >> n;
        run.accepted = n + 1;
      }
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  return run;
}

std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes,
               std::filesystem::perms mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) {
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::permissions(path, mode);
}

std::string entryText(const std::string& url, std::int64_t createdAt) {
  return R"({"stream": "game", "url": ")" + url + R"(", "unsent": true, "createdAt": )" +
         std::to_string(createdAt) + "}\n";
}

// What an earlier run leaves: an event file under a name the kit makes and
// its private entry, owing the file to `url`. Returns the file's name.
std::string writeLeftover(const test::TempDirectory& docs, const std::string& url, std::int64_t createdAt,
                          const std::string& body) {
  const std::string file = platform::Uuid::generate() + ".evt";
  writeFile(docs / file, body);
  writeFile(docs / (file + std::string(Outbox::suffix)), entryText(url, createdAt));
  return file;
}

std::size_t lineCount(const std::string& file) {
  std::size_t lines = 0;
  for (std::size_t i = 6; i < file.size(); ++i) lines += file[i] == '\n';
  return lines;
}

TEST(HardeningOutboxTest, GamesKilledAtRandomMomentsLoseNoAcceptedEvent) {
  constexpr int kRuns = 20;
  constexpr std::uint32_t kSeed = 20261218;
  test::TempDirectory docs{"vantorix-docs"};
  test::FaultReceiver receiver;
  std::mt19937 random(kSeed);
  // Some runs die at once, while they still deliver what the last one left.
  std::uniform_int_distribution<int> moment(0, 400);

  std::vector<KilledRun> runs;
  int accepted = 0;
  for (int r = 0; r < kRuns; ++r) {
    const std::string base = "/run-" + std::to_string(r);
    const int killAfter = r % 5 == 4 ? 0 : moment(random);
    runs.push_back(recordAndKill(docs, receiver.url(base + "/game?sig=SECRET"), receiver.url(base + "/input"),
                                 killAfter));
    ASSERT_FALSE(runs.back().gameFile.empty()) << "run " << r << " did not start";
    accepted += runs.back().accepted;
  }

  // This start delivers whatever the killed runs still owed.
  Start start(docs);
  auto& sdk = start.sdk;
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/last/game"), receiver.url("/last/input"),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
  std::size_t delivered = 0, files = 0;
  for (int r = 0; r < kRuns; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    const std::string base = "/run-" + std::to_string(r);
    // Each file with its header's length: a run killed before its first
    // event of a stream owes that stream's receiver nothing.
    for (const auto& [file, path, header] : {std::tuple{runs[r].gameFile, base + "/game", 6u},
                                             std::tuple{runs[r].inputFile, base + "/input", 4u}}) {
      const auto local = readFile(docs / file);
      if (local.size() <= header) continue;  // also a file that is not there
      ++files;
      // A lambda may not capture a structured binding before clang 16.
      const std::string& receivedPath = path;
      EXPECT_TRUE(start.waitFor([&] { return receiver.copy(receivedPath) == local; }))
          << path << " differs from the local file";
      // The kit never deletes a recording, nor what it needs for delivery.
      EXPECT_TRUE(std::filesystem::exists(docs / (file + std::string(Outbox::suffix))));
      const auto mode = std::filesystem::status(docs / (file + std::string(Outbox::suffix))).permissions();
      EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const auto game = readFile(docs / runs[r].gameFile);
    const std::size_t lines = lineCount(game);
    EXPECT_GE(lines, std::size_t(runs[r].accepted)) << "an accepted event is not in the file";
    if (const auto copy = receiver.copy(base + "/game")) delivered += lineCount(*copy);
  }
  for (const auto& line : start.log.lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

  std::cout << "outbox: seed " << kSeed << ", " << kRuns << " runs killed with SIGKILL (every fifth at once, "
            << "the others after 0-400 accepted events); game events accepted " << accepted
            << ", delivered " << delivered << " (the receivers hold " << files
            << " files, each equal to its local file byte for byte); uploads stored "
            << receiver.counts().stored << std::endl;
}

TEST(HardeningOutboxTest, LeftoversGoOldestFirstAndARevokedAddressIsTriedOnce) {
  test::TempDirectory docs{"vantorix-docs"};
  test::HttpTestServer receiver;
  // While the runs record, the receiver is down for maintenance.
  receiver.setAnswer({.status = 500});
  std::vector<KilledRun> runs;
  for (const std::string name : {"one", "gone", "three"}) {
    // No flushes: what the kit sends to this receiver is the leftovers' alone.
    runs.push_back(
        recordAndKill(docs, receiver.url("/" + name + "/game"), receiver.url("/" + name + "/input"), 10, 0));
    ASSERT_GE(runs.back().accepted, 10);
  }
  receiver.setAnswer({.status = 200});
  receiver.setAnswer("/gone/game", {.status = 404});
  receiver.setAnswer("/gone/input", {.status = 403});
  const std::size_t before = receiver.requests().size();

  // A start, then a second initialisation with an unsent write: the file it
  // replaces goes out last, after the leftovers.
  Start start(docs);
  auto& sdk = start.sdk;
  const std::uint64_t deliveries = start.kit.outbox().deliveriesEndedForTesting();
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The upload thread starts with a pass of its own; started here, with
  // nothing written yet, it sleeps through the rest, so the file replaced below
  // reaches the receiver through the outbox alone.
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/warm-up/game"), std::nullopt, now());
  ASSERT_TRUE(start.kit.uploadWorker().waitForPassesForTesting(1, 30s));
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/first/game"), std::nullopt, now());
  sdk.emitGameEvent("level", "start");
  const std::string firstFile = start.gameFile();
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/second/game"), std::nullopt, now());
  ASSERT_TRUE(start.waitFor([&] {
    return start.kit.outbox().deliveriesEndedForTesting() >= deliveries + 7 && receiver.requests().size() >= before + 7;
  }));

  std::vector<std::string> order;
  for (std::size_t i = before; i < receiver.requests().size(); ++i) order.push_back(receiver.requests()[i].path);
  std::string sent;
  for (const auto& path : order) sent += path + " ";
  ASSERT_EQ(order.size(), 7u) << sent;
  // Oldest run first; within a run its two files in either order.
  const auto run = [](const std::string& path) { return path.substr(0, path.find('/', 1)); };
  const std::vector<std::string> runsInOrder = {"/one", "/one", "/gone", "/gone", "/three", "/three", "/first"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(run(order[i]), runsInOrder[i]) << order[i];
  for (const auto& request : receiver.requests()) {
    if (request.path == "/first/game") {
      EXPECT_EQ(request.body, readFile(docs / firstFile));
    }
  }
  EXPECT_EQ(start.log.count("SDK > Failed with code 404 to upload " + runs[1].gameFile + " to " +
                            receiver.url("/gone/game")), 1u);
  EXPECT_EQ(start.log.count("SDK > Failed with code 403 to upload " + runs[1].inputFile + " to " +
                            receiver.url("/gone/input")), 1u);

  // The next start sends nothing more: the delivered files are marked sent,
  // the revoked ones given up.
  sdk.emitGameEvent("level", "end");
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/third/game"), std::nullopt, now());
  ASSERT_TRUE(start.waitFor([&] { return start.kit.outbox().deliveriesEndedForTesting() == deliveries + 8; }));
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), before + 8);
  EXPECT_EQ(requests.back().path, "/second/game");
}

// A documents folder that something else can write: only what the kit
// itself left there is sent, never a file a link points at, nor by an entry
// that others could have written.
TEST(HardeningOutboxTest, OnlyTheKitsOwnFilesAndPrivateEntriesAreSentAtAStart) {
  test::TempDirectory docs{"vantorix-docs"};
  test::HttpTestServer receiver;
  test::TempDirectory elsewhere;
  // Even with an event file's header, a file outside the folder is not the kit's.
  writeFile(elsewhere / "secret", "GEV\n1\nSECRET");
  const std::string body = "GEV\n1\n{\"a\": \"old\", \"e\": \"n\", \"t\": 1}\n";
  const std::string good = writeLeftover(docs, receiver.url("/good"), 1, body);

  const auto entryFor = [&](const std::string& file) {
    return (docs / (file + std::string(Outbox::suffix))).string();
  };
  const auto named = [] { return platform::Uuid::generate() + ".evt"; };
  struct Case {
    const char* what;
    std::function<void(const std::string& url)> make;
  };
  const std::vector<Case> cases = {
      {"the event file is a link", [&](const std::string& url) {
         const std::string file = named();
         std::filesystem::create_symlink(elsewhere / "secret", docs / file);
         writeFile(entryFor(file), entryText(url, 2));
       }},
      {"the entry is a link", [&](const std::string& url) {
         const std::string file = named();
         writeFile(docs / file, body);
         writeFile(elsewhere / "entry", entryText(url, 2));
         std::filesystem::create_symlink(elsewhere / "entry", entryFor(file));
       }},
      {"the entry is readable by others", [&](const std::string& url) {
         const std::string file = named();
         writeFile(docs / file, body);
         writeFile(entryFor(file), entryText(url, 2),
                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                       std::filesystem::perms::others_read);
       }},
      {"the entry is longer than 64 KiB", [&](const std::string& url) {
         const std::string file = named();
         writeFile(docs / file, body);
         writeFile(entryFor(file), entryText(url, 2) + std::string(64 * 1024, ' '));
       }},
      {"a name the kit never makes", [&](const std::string& url) {
         writeFile(docs / "notes.evt", body);
         writeFile(entryFor("notes.evt"), entryText(url, 2));
       }},
      {"no event file header", [&](const std::string& url) {
         const std::string file = named();
         writeFile(docs / file, "SECRET");
         writeFile(entryFor(file), entryText(url, 2));
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    cases[i].make(receiver.url("/refused-" + std::to_string(i)));
  }

  Start start(docs);
  auto& sdk = start.sdk;
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/current"), std::nullopt, nowMilliseconds());
  start.kit.outbox().waitForDeliveriesForTesting();
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/good");
  EXPECT_EQ(requests[0].body, body);
  for (const auto& line : start.log.lines()) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

  // The entries the kit writes are private, and never written through a
  // link left where it writes them first.
  const std::string current = start.gameFile();
  std::filesystem::create_symlink(elsewhere / "secret", entryFor(current) + ".new");
  sdk.emitGameEvent("a", "n");
  EXPECT_EQ(readFile(elsewhere / "secret"), "GEV\n1\nSECRET");
  EXPECT_EQ(std::filesystem::status(entryFor(current)).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Two runs, and two initialisations within a run, all sending to one
// address: whatever the order in which their uploads get to go, an older
// file is never sent after a newer one, so the receiver ends with the
// newest. Here the leftovers wait behind a receiver that holds its answer.
TEST(HardeningOutboxTest, AnOlderFileNeverReachesAnAddressAfterANewerOne) {
  test::TempDirectory docs{"vantorix-docs"};
  test::FaultReceiver slow;
  test::HttpTestServer receiver;
  slow.setFault(test::FaultReceiver::Fault::Hold);
  writeLeftover(docs, slow.url("/other"), 1000, "GEV\n1\n{\"a\": \"other\", \"e\": \"n\", \"t\": 1}\n");
  const std::string olderRun =
      writeLeftover(docs, receiver.url("/shared"), 2000, "GEV\n1\n{\"a\": \"earlier run\", \"e\": \"n\", \"t\": 1}\n");

  Start start(docs);
  auto& sdk = start.sdk;
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/shared"), std::nullopt, nowMilliseconds());
  ASSERT_TRUE(start.waitFor([&] { return slow.held() == 1; }));
  sdk.emitGameEvent("first", "n");
  ASSERT_TRUE(sdk.flushEvents(10s));
  const std::string replaced = start.gameFile();
  sdk.emitGameEvent("unsent", "n");  // its file is handed over below
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/shared"), std::nullopt, nowMilliseconds());
  sdk.emitGameEvent("newest", "n");
  ASSERT_TRUE(sdk.flushEvents(10s));
  const std::string newest = start.gameFile();
  slow.release();
  start.kit.outbox().waitForDeliveriesForTesting();

  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests.back().body, readFile(docs / newest));
  const std::string shown = receiver.url("/shared");
  for (const std::string& file : {olderRun, replaced}) {
    EXPECT_EQ(start.log.count("SDK > Not sending " + file + " to " + shown + ": a newer recording has been sent there"),
              1u);
  }

  // Nor at the next start: both are done with, and stay on disk.
  Start next(docs);
  next.sdk.initialiseEventsWithGameEventUrl(receiver.url("/elsewhere"), std::nullopt, nowMilliseconds());
  next.kit.outbox().waitForDeliveriesForTesting();
  EXPECT_EQ(receiver.requests().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(docs / olderRun));
}

// A leftover whose receiver never takes it is tried at five starts, then
// given up with one line; the file stays.
TEST(HardeningOutboxTest, ALeftoverIsGivenUpAfterFiveFailedStarts) {
  test::TempDirectory docs{"vantorix-docs"};
  test::HttpTestServer receiver;
  receiver.setAnswer({.status = 500});
  const std::string file = writeLeftover(docs, receiver.url("/dead"), 1000, "GEV\n1\n");
  const std::string gaveUp = "SDK > Gave up on " + file + " for " + receiver.url("/dead") + " after 5 starts";
  std::vector<std::size_t> gaveUpAt;  // the starts that said so
  for (std::size_t starts = 1; starts <= 6; ++starts) {
    Start start(docs);
    start.sdk.initialiseEventsWithGameEventUrl(receiver.url("/current"), std::nullopt, nowMilliseconds());
    start.kit.outbox().waitForDeliveriesForTesting();
    EXPECT_EQ(receiver.requests().size(), std::min<std::size_t>(starts, 5)) << "start " << starts;
    for (std::size_t n = start.log.count(gaveUp); n > 0; --n) gaveUpAt.push_back(starts);
  }
  EXPECT_EQ(gaveUpAt, std::vector<std::size_t>{5});
  EXPECT_EQ(readFile(docs / file), "GEV\n1\n");
}

}  // namespace
}  // namespace vantorix
