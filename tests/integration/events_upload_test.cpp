// The upload worker against a real receiver on 127.0.0.1, on the manual clock:
// what a pass sends, which answers clear the updated flag, the retry after a
// transport error, refused addresses, and writes that land during an upload.
// Each test builds a kit of its own, with its own documents folder; the
// process's kit and the exported variables are left alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "events/outbox.h"
#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "platform/runtime/log.h"
#include "support/failing_transport.h"
#include "support/http_test_server.h"
#include "support/no_new_threads.h"
#include "support/read_file.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::HttpTestServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kEllipsis = "\xE2\x80\xA6";

// Configures a recording on `own` and, when that starts its upload thread,
// waits until its first pass has run and it sleeps on the kit's clock.
void initialiseOn(test::TestKit& own, OptionalText game, OptionalText input) {
  UploadWorker& worker = own.facade().uploadWorker();
  const auto passes = worker.completedPassesForTesting();
  const bool running = own.variables().startedEventThread;
  own.sdk().initialiseEventsWithGameEventUrl(game, input, own.clock().wallMilliseconds());
  if (!running && own.variables().startedEventThread) {
    ASSERT_TRUE(worker.waitForPassesForTesting(passes + 1, 20s));
    ASSERT_TRUE(own.clock().waitForWaiters(1, 10s));
  }
}

class EventUploadTest : public ::testing::Test {
 protected:
  // What the test's kit did stays its own: the exported variables still
  // hold their initial values.
  void TearDown() override {
    own.settle();
    EXPECT_EQ(_gameEventUrl.get(), std::nullopt);
    EXPECT_EQ(_gameEventFilename.get(), std::nullopt);
    EXPECT_EQ(_authToken.get(), std::nullopt);
    EXPECT_FALSE(_startedEventThread);
    EXPECT_FALSE(_hasUpdatedGameEvents);
  }

  void initialise(OptionalText game, OptionalText input) { initialiseOn(own, game, input); }

  // Moves the clock to the next pass and waits until it has run and the
  // worker sleeps again (with `sleepers` threads waiting on the clock in all).
  void runPass(std::size_t sleepers = 1) {
    const auto passes = kit.uploadWorker().completedPassesForTesting();
    clock->advance(30s);
    ASSERT_TRUE(kit.uploadWorker().waitForPassesForTesting(passes + 1, 20s));
    ASSERT_TRUE(clock->waitForWaiters(sleepers, 10s));
  }

  std::vector<std::string> uploadLines() { return uploadLinesOf(log); }
  static std::vector<std::string> uploadLinesOf(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (auto& line : log.lines()) {
      if (line.rfind("SDK > ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Waits until `count` uploads started by passes have ended.
  bool uploadsFinished(std::uint64_t count) { return kit.uploadWorker().waitForFinishedUploadsForTesting(count, 20s); }

  std::string gameFile() { return *vars.gameEventFilename.get(); }
  std::string inputFile() { return *vars.inputEventFilename.get(); }

  HttpTestServer server;
  // Ends its threads and waits for its requests before the receiver goes.
  test::TestKit own;
  test::ManualClock* const clock = &own.clock();
  test::LogCapture& log = own.log();
  Facade& kit = own.facade();
  const KitVariables& vars = kit.variables();
  VantorixSDK& sdk = kit.sdk();
};

TEST_F(EventUploadTest, PassSendsEachChangedFileWholeAndOnly200ClearsItsFlag) {
  const std::string gameUrl = server.url("/rec/game.evt?X-Amz-Credential=AKID%2F1&X-Amz-Signature=0f+e");
  const std::string inputUrl = server.url("/rec/input.evt");
  initialise(gameUrl, inputUrl);
  const std::string shownGame = "http://127.0.0.1:" + std::to_string(server.port()) + "/rec/game.evt?" + kEllipsis;
  const std::string shownInput = "http://127.0.0.1:" + std::to_string(server.port()) + "/rec/input.evt";

  runPass();  // nothing written yet: nothing sent
  EXPECT_THAT(uploadLines(), IsEmpty());

  sdk.emitGameEvent("start", "level");
  sdk.emitInputEvent({3, 0, 7, 1});

  // Each status in turn; only 200 clears the flag, and a kept flag means the
  // file goes out again at the next pass.
  struct Case {
    int status;
    bool cleared;
  };
  const Case cases[] = {{500, false}, {201, false}, {204, false}, {200, true}};
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    log.clear();
    server.setAnswer({.status = c.status});
    const auto finished = kit.uploadWorker().finishedUploadsForTesting();
    runPass();
    sent += 2;
    ASSERT_TRUE(server.waitForRequests(sent, 20s));
    ASSERT_TRUE(uploadsFinished(finished + 2));
    EXPECT_EQ(vars.hasUpdatedGameEvents.load(), !c.cleared);
    EXPECT_EQ(vars.hasUpdatedInputEvents.load(), !c.cleared);

    std::vector<std::string> expected = {"SDK > Uploading " + gameFile() + " to " + shownGame,
                                         "SDK > Uploading " + inputFile() + " to " + shownInput};
    if (!c.cleared) {
      expected.push_back("SDK > Failed with code " + std::to_string(c.status) + " to upload " +
                         gameFile() + " to " + shownGame);
      expected.push_back("SDK > Failed with code " + std::to_string(c.status) + " to upload " +
                         inputFile() + " to " + shownInput);
    }
    EXPECT_THAT(uploadLines(), ::testing::UnorderedElementsAreArray(expected));
  }

  // Every request: a PUT of the whole file to the address exactly as given,
  // with a length, not chunked, not waiting for 100-continue, and no header
  // field of the kit's own beyond the content type.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), sent);
  const std::string gameBytes = readFile(own.file(gameFile()));
  const std::string inputBytes = readFile(own.file(inputFile()));
  EXPECT_EQ(gameBytes, std::string("GEV\n1\n{\"a\": \"start\", \"e\": \"level\", \"t\": 30000}\n"));
  for (const auto& request : requests) {
    const bool game = request.path == "/rec/game.evt";
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, game ? "/rec/game.evt?X-Amz-Credential=AKID%2F1&X-Amz-Signature=0f+e"
                                   : "/rec/input.evt");
    EXPECT_EQ(request.body, game ? gameBytes : inputBytes);
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(request.header("Expect"), std::nullopt);
    std::set<std::string> names;
    for (auto& [name, value] : request.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));
  }

  // Cleared: the next pass sends nothing; the next event is sent at the pass after it.
  log.clear();
  runPass();
  EXPECT_THAT(uploadLines(), IsEmpty());
  clock->advance(10s);
  sdk.emitGameEvent("end", "level");
  runPass();
  ASSERT_TRUE(server.waitForRequests(sent + 1, 20s));
  EXPECT_THAT(uploadLines(), ElementsAre("SDK > Uploading " + gameFile() + " to " + shownGame));
  EXPECT_EQ(server.requests().back().body, readFile(own.file(gameFile())));
}

// A receiver that gives its offset gets appends; every answer it can give
// them, each scripted, and what the kit sends and says after it. What a real
// receiver stores is in the service's own tests with the kit.
TEST_F(EventUploadTest, AReceiverThatGivesItsOffsetGetsOnlyTheBytesAfterIt) {
  initialise(server.url("/g?sig=1"), std::nullopt);
  const std::string shown = "http://127.0.0.1:" + std::to_string(server.port()) + "/g?" + kEllipsis;
  const std::string file = gameFile();
  const auto size = [&] { return readFile(own.file(file)).size(); };
  const auto offset = [](std::uint64_t n) {
    return std::vector<std::pair<std::string, std::string>>{{"Upload-Offset", std::to_string(n)}};
  };
  const std::string uploading = "SDK > Uploading " + file + " to " + shown;
  const auto appending = [&](std::uint64_t from) {
    return "SDK > Appending " + file + " to " + shown + " from byte " + std::to_string(from);
  };
  // A request as it should arrive: a PUT of the whole file, or a PATCH from `from`.
  struct Sent {
    std::optional<std::uint64_t> from;
  };
  struct Pass {
    const char* what;
    std::vector<HttpTestServer::Answer> answers;
    std::vector<Sent> sent;
    bool cleared;
    std::vector<std::string> lines;
  };
  std::size_t requests = 0;
  const auto check = [&](const Pass& pass) {
    SCOPED_TRACE(pass.what);
    log.clear();
    for (const auto& answer : pass.answers) server.enqueueAnswer(answer);
    const auto finished = kit.uploadWorker().finishedUploadsForTesting();
    runPass();
    requests += pass.sent.size();
    ASSERT_TRUE(server.waitForRequests(requests, 20s));
    ASSERT_TRUE(uploadsFinished(finished + 1));
    const auto all = server.requests();
    ASSERT_EQ(all.size(), requests);
    const std::string local = readFile(own.file(file));
    for (std::size_t i = 0; i < pass.sent.size(); ++i) {
      const auto& request = all[requests - pass.sent.size() + i];
      const auto& from = pass.sent[i].from;
      SCOPED_TRACE(i);
      EXPECT_EQ(request.target, "/g?sig=1");
      EXPECT_EQ(request.method, from ? "PATCH" : "PUT");
      EXPECT_EQ(request.header("Upload-Offset"), from ? std::optional(std::to_string(*from)) : std::nullopt);
      EXPECT_EQ(request.header("Content-Type"), from ? "application/offset+octet-stream" : "application/octet-stream");
      EXPECT_EQ(request.body, local.substr(from.value_or(0)));
    }
    EXPECT_EQ(vars.hasUpdatedGameEvents.load(), !pass.cleared);
    EXPECT_THAT(uploadLines(), ::testing::ElementsAreArray(pass.lines));
  };

  // Each pass follows a new event, but for the one after a failure.
  std::uint64_t held = 0;
  const auto emit = [&] {
    clock->advance(1s);
    sdk.emitGameEvent("e", "n");
  };
  emit();
  check({"a PUT's 200 with the file's length", {{.headers = offset(size())}}, {{}}, true, {uploading}});
  held = size();
  emit();
  check({"an append's 204 with the new offset", {{.status = 204, .headers = offset(size())}}, {{held}}, true,
         {appending(held)}});
  // The receiver lost the last append: the rest from where it is, at once.
  const std::uint64_t lost = held;
  held = size();
  emit();
  check({"a 409 with an offset the file reaches",
         {{.status = 409, .headers = offset(lost)}, {.headers = offset(size())}},
         {{held}, {lost}}, true,
         {appending(held), "SDK > Resuming " + file + " at " + shown + " from byte " + std::to_string(lost),
          appending(lost)}});
  held = size();
  emit();
  check({"a 409 with an offset past the file's end",
         {{.status = 409, .headers = offset(size() + 1)}, {.headers = offset(size())}},
         {{held}, {}}, true,
         {appending(held), "SDK > Failed with code 409 to append " + file + " to " + shown, uploading}});
  held = size();
  emit();
  check({"an append's 204 without its offset", {{.status = 204}}, {{held}}, false,
         {appending(held), "SDK > Failed with code 204 to append " + file + " to " + shown,
          "SDK > Append of " + file + " failed: the answer did not give the new offset"}});
  // From here the file goes whole, and a PUT's 200 without an offset keeps it so.
  check({"a PUT after an unclear append", {{}}, {{}}, true, {uploading}});
  emit();
  check({"a PUT to a receiver that stopped giving offsets", {{}}, {{}}, true, {uploading}});
}

TEST_F(EventUploadTest, TransportErrorIsRetriedOnceOneSecondLater) {
  initialise(server.url("/g?sig=s3cret"), std::nullopt);
  const std::string shown = "http://127.0.0.1:" + std::to_string(server.port()) + "/g?" + kEllipsis;
  // The moment (on the manual clock) of every upload line.
  std::mutex mutex;
  std::vector<std::pair<std::string, platform::Clock::TimePoint>> timed;
  const int sink = kit.platform().log().addSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    timed.emplace_back(std::string(line), clock->now());
  });
  sdk.emitGameEvent("e", "n");
  const std::string failed = "SDK > Failed to upload " + gameFile() + " to " + shown;

  // The connection is dropped on the first attempt and mid-answer on the retry.
  server.enqueueAnswer({.drop = HttpTestServer::Drop::BeforeAnswer});
  server.enqueueAnswer({.body = std::string(4096, 'x'), .drop = HttpTestServer::Drop::MidBody});
  const auto finished = kit.uploadWorker().finishedUploadsForTesting();
  runPass();
  ASSERT_TRUE(log.waitFor(failed, 1));
  ASSERT_TRUE(clock->waitForWaiters(2, 10s));  // the worker and the retry's pause
  clock->advance(999ms);
  EXPECT_EQ(server.requests().size(), 1u);
  clock->advance(1ms);
  ASSERT_TRUE(log.waitFor(failed, 2));
  ASSERT_TRUE(server.waitForRequests(2, 20s));
  ASSERT_TRUE(clock->waitForWaiters(2, 10s));  // the pause after the second error
  clock->advance(1s);
  ASSERT_TRUE(uploadsFinished(finished + 1));
  EXPECT_TRUE(vars.hasUpdatedGameEvents);
  EXPECT_EQ(server.requests().size(), 2u);
  {
    std::lock_guard lock(mutex);
    std::vector<platform::Clock::TimePoint> failures;
    for (auto& [line, at] : timed) {
      if (line == failed) failures.push_back(at);
    }
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1] - failures[0], std::chrono::seconds(1));
  }
  kit.platform().log().removeSink(sink);

  // The flag stayed set, so the next pass tries again.
  runPass();
  ASSERT_TRUE(server.waitForRequests(3, 20s));
  ASSERT_TRUE(uploadsFinished(finished + 2));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  EXPECT_EQ(log.count(failed), 2u);
}

TEST_F(EventUploadTest, UploadsThatFailBeforeARequestReportFalseAtOnce) {
  std::ofstream(own.file("present.evt")) << "GEV\n1\n";
  int closedPort;
  {
    HttpTestServer gone;
    closedPort = gone.port();
  }
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* what;
    std::string file, url;
    std::int32_t retries;
    std::vector<::testing::Matcher<std::string>> lines;
    bool needsPause;  // a transport error: the one-second pause comes first
  };
  // Every "Failed to upload" line is followed by one saying why.
  const std::string notHttp = "SDK > Upload of present.evt failed: the address is not an http or https URL";
  const std::vector<Case> cases = {
      {"retry count used up", "present.evt", server.url("/x"), 2, {}, false},
      {"file missing", "missing.evt", server.url("/x?sig=1"), 0,
       {"SDK > Failed to read from " + own.file("missing.evt")}, false},
      {"ftp address", "present.evt", "ftp://127.0.0.1:" + port + "/x?sig=1", 0,
       {"SDK > Failed to upload present.evt to ftp://127.0.0.1:" + port + "/x?" + kEllipsis, notHttp}, false},
      {"file address", "present.evt", "file:///etc/passwd", 0,
       {"SDK > Failed to upload present.evt to file:///etc/passwd", notHttp}, false},
      {"not an address", "present.evt", "no scheme?token=1", 0,
       {"SDK > Failed to upload present.evt to no scheme?" + kEllipsis, notHttp}, false},
      {"unreachable receiver, last attempt", "present.evt",
       "http://127.0.0.1:" + std::to_string(closedPort) + "/x", 1,
       {"SDK > Uploading present.evt to http://127.0.0.1:" + std::to_string(closedPort) + "/x",
        "SDK > Failed to upload present.evt to http://127.0.0.1:" + std::to_string(closedPort) + "/x",
        ::testing::AllOf(::testing::StartsWith("SDK > Upload of present.evt failed: "),
                         ::testing::HasSubstr("onnect"))},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    std::promise<bool> outcome;
    auto result = outcome.get_future();
    sdk.uploadFileToUrl(c.file, c.url, c.retries, [&](bool ok) { outcome.set_value(ok); });
    if (c.needsPause) {
      ASSERT_TRUE(clock->waitForWaiters(1, 10s));
      clock->advance(1s);
    }
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_THAT(uploadLines(), ::testing::ElementsAreArray(c.lines));
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(EventUploadTest, WriteDuringAnUploadKeepsItsFlagForTheNextPass) {
  initialise(server.url("/g"), std::nullopt);
  sdk.emitGameEvent("before", "n");
  const std::string before = readFile(own.file(gameFile()));
  // The answer waits, so the next event lands while the upload is in flight.
  server.enqueueAnswer({.status = 200, .delay = 1s});
  const auto finished = kit.uploadWorker().finishedUploadsForTesting();
  runPass();
  ASSERT_TRUE(server.waitForRequests(1, 20s));
  sdk.emitGameEvent("during", "n");
  ASSERT_TRUE(uploadsFinished(finished + 1));
  EXPECT_TRUE(vars.hasUpdatedGameEvents);
  EXPECT_EQ(server.requests()[0].body, before);

  runPass();
  ASSERT_TRUE(server.waitForRequests(2, 20s));
  EXPECT_EQ(server.requests()[1].body, readFile(own.file(gameFile())));
  ASSERT_TRUE(uploadsFinished(finished + 2));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
}

TEST_F(EventUploadTest, UploadsDuringConcurrentWritesSendWholeLinePrefixes) {
  initialise(server.url("/g"), std::nullopt);
  sdk.emitGameEvent("first", "n");
  // Stopped through their tokens, so that a failed assertion still ends them.
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t](std::stop_token stop) {
      for (int i = 0; !stop.stop_requested(); ++i) {
        sdk.emitGameEvent(std::string(100 + t, 'w') + std::to_string(i), "n");
      }
    });
  }
  for (std::size_t pass = 1; pass <= 4; ++pass) {
    // On a loaded machine the writers may not have run since the last upload
    // cleared the flag; a pass then rightly sends nothing.
    ASSERT_TRUE(own.eventually([&] { return vars.hasUpdatedGameEvents.load(); }));
    const auto finished = kit.uploadWorker().finishedUploadsForTesting();
    runPass();
    ASSERT_TRUE(server.waitForRequests(pass, 20s));
    ASSERT_TRUE(uploadsFinished(finished + 1));
  }
  writers.clear();
  const std::string file = readFile(own.file(gameFile()));
  for (const auto& request : server.requests()) {
    ASSERT_GE(request.body.size(), 6u);
    EXPECT_EQ(file.compare(0, request.body.size(), request.body), 0);
    EXPECT_EQ(request.body.back(), '\n');
  }
}

TEST_F(EventUploadTest, OneWorkerFollowsTheLatestInitialisation) {
  sdk.initEvents();
  initialise("", std::nullopt);
  EXPECT_FALSE(vars.startedEventThread);  // no address: no worker

  initialise(server.url("/first"), std::nullopt);
  EXPECT_TRUE(vars.startedEventThread);
  sdk.emitGameEvent("a", "n");
  runPass();
  ASSERT_TRUE(server.waitForRequests(1, 20s));
  ASSERT_TRUE(uploadsFinished(1));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);  // the first file is delivered

  initialise(server.url("/second"), std::nullopt);
  sdk.emitGameEvent("b", "n");
  runPass();
  ASSERT_TRUE(server.waitForRequests(2, 20s));
  EXPECT_EQ(clock->waiterCount(), 1u);  // still one worker
  const auto second = server.requests()[1];
  EXPECT_EQ(second.path, "/second");
  EXPECT_EQ(second.body, "GEV\n1\n{\"a\": \"b\", \"e\": \"n\", \"t\": 0}\n");

  // A removed file is reported by every pass while its flag stays set.
  ASSERT_TRUE(uploadsFinished(2));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  sdk.emitGameEvent("c", "n");
  std::filesystem::remove(own.file(gameFile()));
  log.clear();
  runPass();
  runPass();
  EXPECT_EQ(log.count("SDK > Failed to read from " + own.file(gameFile())), 2u);
  EXPECT_TRUE(vars.hasUpdatedGameEvents);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(EventUploadTest, ANewInitialisationSendsWhatThePreviousFileStillHeld) {
  initialise(server.url("/first"), server.url("/first-input"));
  sdk.emitGameEvent("a", "n");
  runPass();
  ASSERT_TRUE(server.waitForRequests(1, 20s));
  ASSERT_TRUE(uploadsFinished(1));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  const std::string firstFile = gameFile();
  sdk.emitGameEvent("b", "n");  // written after the last upload of the first file

  initialise(server.url("/second"), std::nullopt);
  ASSERT_TRUE(server.waitForRequests(2, 20s));
  const auto handover = server.requests()[1];
  EXPECT_EQ(handover.path, "/first");
  EXPECT_EQ(handover.body, readFile(own.file(firstFile)));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);  // the new file has nothing yet

  // The input stream was not renamed, and nothing is sent for it.
  runPass();
  EXPECT_EQ(server.requests().size(), 2u);
}

// A new initialisation while the old file's upload is still on the way: the
// old file goes out again only with what that upload does not carry.
TEST_F(EventUploadTest, AHandoverSendsOnlyWhatTheUploadInFlightDoesNotCarry) {
  for (const bool writeDuringUpload : {false, true}) {
    SCOPED_TRACE(writeDuringUpload ? "a write during the upload" : "no write during the upload");
    const std::size_t before = server.requests().size();
    initialise(server.url("/first"), std::nullopt);
    sdk.emitGameEvent("a", "n");
    const std::string firstFile = gameFile();
    server.enqueueAnswer({.delay = 300ms});
    runPass();
    ASSERT_TRUE(server.waitForRequests(before + 1, 20s));
    if (writeDuringUpload) sdk.emitGameEvent("b", "n");
    initialise(server.url("/second"), std::nullopt);
    kit.outbox().waitForDeliveriesForTesting();
    kit.uploadWorker().waitForUploadsForTesting();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + (writeDuringUpload ? 2 : 1));
    EXPECT_EQ(requests.back().path, "/first");
    EXPECT_EQ(requests.back().body, readFile(own.file(firstFile)));
  }
}

TEST_F(EventUploadTest, FlushSendsWhatIsUnsentNowAndReportsTheAnswers) {
  initialise(server.url("/rec/game.evt"), server.url("/rec/input.evt"));
  EXPECT_TRUE(sdk.flushEvents(10s));  // nothing written: nothing to send
  EXPECT_TRUE(server.requests().empty());

  sdk.emitGameEvent("start", "level");
  sdk.emitInputEvent({3, 0, 7, 1});
  struct Case {
    int status;
    bool delivered;
  };
  const Case cases[] = {{500, false}, {200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    log.clear();
    server.setAnswer({.status = c.status});
    const std::size_t before = server.requests().size();
    EXPECT_EQ(sdk.flushEvents(10s), c.delivered);  // no pass: the clock never moves
    EXPECT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(vars.hasUpdatedGameEvents.load(), !c.delivered);
    EXPECT_EQ(vars.hasUpdatedInputEvents.load(), !c.delivered);
    EXPECT_EQ(uploadLines().size(), c.delivered ? 2u : 4u);
  }
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.body, readFile(own.file(request.path == "/rec/game.evt" ? gameFile() : inputFile())));
  }
  EXPECT_TRUE(sdk.flushEvents(10s));  // all delivered: nothing sent again
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(EventUploadTest, FlushWaitsForARunningUploadAndGivesUpAtItsTimeout) {
  initialise(server.url("/g"), std::nullopt);
  sdk.emitGameEvent("first", "n");
  // A pass's upload is still on the way when a write lands and the flush
  // starts: the flush waits for it, then sends the file again.
  server.enqueueAnswer({.delay = 300ms});
  runPass();
  sdk.emitGameEvent("second", "n");
  EXPECT_TRUE(sdk.flushEvents(10s));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests().back().body, readFile(own.file(gameFile())));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);

  // An answer slower than the flush's time-out: false when the time-out ends
  // on the clock; the upload still completes afterwards.
  sdk.emitGameEvent("third", "n");
  server.enqueueAnswer({.delay = 2s});
  auto flushed = std::async(std::launch::async, [&] { return sdk.flushEvents(5s); });
  ASSERT_TRUE(clock->waitForWaiters(2, 10s));  // the worker and the flush
  clock->advance(4999ms);
  EXPECT_EQ(flushed.wait_for(50ms), std::future_status::timeout);
  clock->advance(1ms);
  EXPECT_FALSE(flushed.get());
  kit.uploadWorker().waitForUploadsForTesting();
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
}

// The old file's last upload has no one waiting for it. When it cannot even
// start, the launch URL that replaced it must still go through whole.
TEST_F(EventUploadTest, AHandoverThatCannotStartLeavesTheLaunchUrlWhole) {
  const std::string port = std::to_string(server.port());
  const std::string token(48, 'k');
  struct Case {
    const char* name;
    std::string firstUrl;
    bool removeFile;
  };
  const Case cases[] = {
      {"file removed", server.url("/first"), true},
      {"ftp address", "ftp://127.0.0.1:" + port + "/first", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    initialise(c.firstUrl, std::nullopt);
    sdk.emitGameEvent("a", "n");
    if (c.removeFile) std::filesystem::remove(own.file(gameFile()));
    sdk.setAuthToken(std::nullopt);
    EXPECT_NO_THROW(sdk.processUrlRequest("game-scheme://validate?launchToken=" + token +
                                          "&gameEventUrl=" + server.url("/second")));
    EXPECT_EQ(vars.authToken.get(), token);
  }
  EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(EventUploadTest, AnUploadThreadThatCannotStartIsTriedAgainByTheNextInitialisation) {
  // The receiver makes its threads once it accepts: let it answer first.
  platform::HttpSession::shared().send({.url = server.url("/ready")}, {});
  ASSERT_TRUE(server.waitForRequests(1, 20s));
  {
    test::NoNewThreads noThreads;
    EXPECT_NO_THROW(sdk.initialiseEventsWithGameEventUrl(server.url("/g"), std::nullopt, clock->wallMilliseconds()));
  }
  EXPECT_FALSE(vars.startedEventThread);
  EXPECT_EQ(log.count("SDK > Failed to start the upload thread"), 1u);
  initialise(server.url("/g"), std::nullopt);
  EXPECT_TRUE(vars.startedEventThread);
}

// A kit built with a transport that fails every request gives the log lines,
// flags and answer that a kit sending through the real one gives when nobody
// listens at the receiver's address.
TEST_F(EventUploadTest, AnInjectedFailingTransportFailsAFlushAsAnUnreachableReceiverDoes) {
  int closedPort;
  {
    HttpTestServer gone;
    closedPort = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/g";
  struct Run {
    bool flushed = true;
    bool gameUpdated = false, inputUpdated = false, threadStarted = false;
    std::vector<std::string> lines;  // the reason cut out, the file named "<file>"
  };
  // Records one event on `other` and flushes it: two attempts, each failure
  // followed by a one-second pause on that kit's clock.
  const auto flushThrough = [&](test::TestKit& other) {
    initialiseOn(other, url, std::nullopt);
    other.sdk().emitGameEvent("e", "n");
    other.log().clear();
    const std::string file = *other.variables().gameEventFilename.get();
    const std::string failed = "SDK > Failed to upload " + file + " to " + url;
    auto flushed = std::async(std::launch::async, [&] { return other.sdk().flushEvents(10s); });
    for (std::size_t failures = 1; failures <= 2; ++failures) {
      EXPECT_TRUE(other.log().waitFor(failed, failures));
      EXPECT_TRUE(other.clock().waitForWaiters(3, 10s));  // the worker's thread, the flush and the pause
      other.clock().advance(1s);
    }
    Run run;
    run.flushed = flushed.get();
    run.gameUpdated = other.variables().hasUpdatedGameEvents.load();
    run.inputUpdated = other.variables().hasUpdatedInputEvents.load();
    run.threadStarted = other.variables().startedEventThread.load();
    for (std::string line : uploadLinesOf(other.log())) {
      if (auto reason = line.find("failed: "); reason != std::string::npos) line.erase(reason + 8);
      for (std::size_t at; (at = line.find(file)) != std::string::npos;) line.replace(at, file.size(), "<file>");
      run.lines.push_back(line);
    }
    return run;
  };

  const Run real = flushThrough(own);
  test::FailingTransport failing("Could not connect to server");
  Run injected;
  {
    test::TestKit failingKit({.transport = &failing});
    injected = flushThrough(failingKit);
  }
  EXPECT_EQ(failing.requests(), 2u);

  const std::vector<std::string> attempt = {"SDK > Uploading <file> to " + url, "SDK > Failed to upload <file> to " + url,
                                            "SDK > Upload of <file> failed: "};
  std::vector<std::string> twice = attempt;
  twice.insert(twice.end(), attempt.begin(), attempt.end());
  for (const Run* run : std::initializer_list<const Run*>{&real, &injected}) {
    SCOPED_TRACE(run == &real ? "real" : "injected");
    EXPECT_FALSE(run->flushed);
    EXPECT_TRUE(run->gameUpdated);
    EXPECT_FALSE(run->inputUpdated);
    EXPECT_TRUE(run->threadStarted);
    EXPECT_EQ(run->lines, twice);
  }
}

}  // namespace
}  // namespace vantorix
