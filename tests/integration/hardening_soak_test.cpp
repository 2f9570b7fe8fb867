// A two-hour play-test on the manual clock against a receiver that fails on a
// seeded schedule: refused connections, 500 answers, connections dropped
// halfway through the body and answers that never come. Game events come
// from several threads and touch events from the main thread throughout.
// Once the receiver recovers, its copies equal the local files byte for byte,
// so every event accepted was delivered.
//
// The test prints its figures on one line beginning "soak:".

#include <barrier>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "events/event_stream.h"
#include "events/upload_worker.h"
#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "support/fault_receiver.h"
#include "support/read_file.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using test::FaultReceiver;

constexpr std::uint32_t kSeed = 20240315;
constexpr int kPasses = 240;             // 240 passes of 30 s: two hours
constexpr auto kPass = 30s;
constexpr auto kStep = 5s;               // events are emitted once per step
constexpr int kGameThreads = 4;
constexpr int kGameEventsPerThreadAndStep = 2;
constexpr int kTouchEventsPerStep = 5;   // one full burst of the input rate limit

// Lines after the 6-byte header of a game event file.
std::size_t gameLines(const std::string& file) {
  std::size_t lines = 0;
  for (std::size_t i = 6; i < file.size(); ++i) lines += file[i] == '\n';
  return lines;
}

// Records after the 4-byte header of an input event file, walked by their word counts.
std::size_t inputRecords(const std::string& file) {
  std::size_t records = 0;
  for (std::size_t at = 4; at + 8 <= file.size(); ++records) {
    std::uint32_t count = 0;
    for (int b = 3; b >= 0; --b) count = (count << 8) | static_cast<unsigned char>(file[at + 4 + b]);
    at += 4 * (1 + std::size_t(count));
  }
  return records;
}

// The log lines of one stream's uploads, as the worker writes them.
struct StreamLines {
  std::string uploading, failedTransport, failed500;

  StreamLines(const std::string& file, const std::string& url) {
    const std::string shown = UploadWorker::addressForLog(url);
    uploading = "SDK > Uploading " + file + " to " + shown;
    failedTransport = "SDK > Failed to upload " + file + " to " + shown;
    failed500 = "SDK > Failed with code 500 to upload " + file + " to " + shown;
  }
};

TEST(HardeningSoakTest, TwoHourPlayTestUnderAFaultScheduleDeliversEveryEvent) {
  FaultReceiver receiver;
  // A stalled answer ends as a transport error after a second of silence.
  // The time-out is the process's HTTP session's: back to its default after.
  struct StallTimeout {
    StallTimeout() { platform::HttpSession::shared().setTimeoutForTesting(300ms); }
    ~StallTimeout() { platform::HttpSession::shared().setTimeoutForTesting(60s); }
  } stallTimeout;
  // Ends its threads and waits for its requests before the receiver goes.
  test::TestKit own;
  test::ManualClock* const clock = &own.clock();
  test::LogCapture& log = own.log();
  Facade& kit = own.facade();
  const KitVariables& vars = kit.variables();
  VantorixSDK& sdk = kit.sdk();

  const std::string gameUrl = receiver.url("/game?expires=1&sig=secret");
  const std::string inputUrl = receiver.url("/input");
  sdk.initialiseEventsWithGameEventUrl(gameUrl, inputUrl, clock->wallMilliseconds());
  // The worker's first pass finds nothing to send; then it sleeps 30 s.
  ASSERT_TRUE(clock->waitForWaiters(1, 10s));
  const auto origin = clock->now();
  const std::string gameFile = vars.gameEventFilename.get().value();
  const std::string inputFile = vars.inputEventFilename.get().value();
  const StreamLines game(gameFile, gameUrl), input(inputFile, inputUrl);

  auto count = [&](auto member) { return log.count(game.*member) + log.count(input.*member); };
  auto started = [&] { return count(&StreamLines::uploading); };
  auto transportFailures = [&] { return count(&StreamLines::failedTransport); };
  auto ended = [&] {
    return receiver.counts().stored + count(&StreamLines::failed500) + transportFailures();
  };

  // Game event threads: each step, every thread emits its events between two
  // barrier phases while the main thread waits.
  std::barrier sync(kGameThreads + 1);
  bool finished = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kGameThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0;;) {
        sync.arrive_and_wait();
        if (finished) return;
        for (int k = 0; k < kGameEventsPerThreadAndStep; ++k, ++n) {
          sdk.emitGameEvent("thread " + std::to_string(t) + " event " + std::to_string(n), "soak");
        }
        sync.arrive_and_wait();
      }
    });
  }

  std::size_t gameAccepted = 0, inputAccepted = 0, retried = 0, passes = 0;
  std::size_t transportSeen = 0;
  const std::uint64_t finishedBase = kit.uploadWorker().finishedUploadsForTesting();
  std::uint64_t uploadsBegun = 0;
  std::map<FaultReceiver::Fault, int> faultPasses;

  // Runs the upload pass at the boundary and everything it sets off: waits
  // for each attempt's outcome, and moves the clock over the one-second pauses
  // so that retries (and their endings) happen.
  auto settlePass = [&](std::size_t before, std::size_t changedStreams, const FaultReceiver::Phase& phase) {
    // Attempts logged before the boundary, and the first attempts the pass starts.
    std::size_t expected = before + changedStreams;
    ASSERT_TRUE(own.eventually([&] { return started() >= expected && ended() >= expected; }, 20s))
        << "pass " << passes << " (" << FaultReceiver::faultName(phase.fault) << ")";
    for (int round = 0;; ++round) {
      const std::size_t failures = transportFailures() - transportSeen;
      transportSeen += failures;
      if (failures == 0) break;
      // Each transport failure pauses a second on the clock before its retry
      // (first attempt) or its end (second attempt).
      ASSERT_TRUE(clock->waitForWaiters(1 + failures, 10s));
      if (phase.once) receiver.setFault(FaultReceiver::Fault::None);
      clock->advance(1s);
      if (round == 0) {
        retried += failures;
        expected += failures;
        ASSERT_TRUE(own.eventually(
            [&] { return started() >= expected && ended() >= expected; }, 20s));
      }
      ASSERT_TRUE(clock->waitForWaiters(1, 10s));
    }
    ASSERT_TRUE(clock->waitForWaiters(1, 10s));
    // And the kit has seen every outcome: a stream whose upload is still
    // finishing is left alone by the next pass.
    uploadsBegun += changedStreams;
    ASSERT_TRUE(kit.uploadWorker().waitForFinishedUploadsForTesting(finishedBase + uploadsBegun, 20s));
    ++passes;
  };

  // One step of play: the game threads' events and a burst of touches, all
  // at this moment of the clock.
  auto play = [&] {
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    gameAccepted += kGameThreads * kGameEventsPerThreadAndStep;
    for (int k = 0; k < kTouchEventsPerStep; ++k) {
      const std::int32_t marker = k % 2;
      if (k + 1 < kTouchEventsPerStep) {
        sdk.emitInputEvent({6, 0, 6, marker, 1000 * k, 65535 - 1000 * k, 0});
      } else {
        sdk.emitInputEvent({3, 0, 7, marker});
      }
    }
    inputAccepted += kTouchEventsPerStep;
  };

  const auto schedule = FaultReceiver::schedule(kSeed, kPasses);
  for (int pass = 1; pass <= kPasses && !HasFatalFailure(); ++pass) {
    const FaultReceiver::Phase phase = schedule[pass - 1];
    ++faultPasses[phase.fault];
    const auto boundary = origin + kPass * pass;
    std::size_t before = 0;
    while (true) {
      play();
      const auto remaining = boundary - clock->now();
      if (remaining <= kStep) {
        // The pass's fault is in force from just before its boundary.
        receiver.setFault(phase.fault);
        before = started();
        clock->advance(remaining);
        break;
      }
      clock->advance(kStep);
    }
    settlePass(before, 2, phase);
    receiver.setFault(FaultReceiver::Fault::None);
  }
  finished = true;
  sync.arrive_and_wait();
  for (auto& thread : threads) thread.join();
  ASSERT_FALSE(HasFatalFailure());

  // Recovered: clean passes until both files are on the receiver. A success's
  // completion clears its flag just after the answer, so give it a moment.
  auto bothSent = [&] { return !vars.hasUpdatedGameEvents && !vars.hasUpdatedInputEvents; };
  for (int extra = 1; extra <= 3 && !own.eventually(bothSent, 2s); ++extra) {
    const std::size_t changed = std::size_t(vars.hasUpdatedGameEvents.load()) + std::size_t(vars.hasUpdatedInputEvents.load());
    const std::size_t before = started();
    clock->advance(origin + kPass * (kPasses + extra) - clock->now());
    settlePass(before, changed, {});
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  EXPECT_FALSE(vars.hasUpdatedInputEvents);

  const std::string localGame = readFile(own.file(gameFile));
  const std::string localInput = readFile(own.file(inputFile));
  ASSERT_TRUE(receiver.copy("/game").has_value());
  ASSERT_TRUE(receiver.copy("/input").has_value());
  EXPECT_TRUE(*receiver.copy("/game") == localGame) << "the receiver's game event file differs";
  EXPECT_TRUE(*receiver.copy("/input") == localInput) << "the receiver's input event file differs";
  const std::size_t gameDelivered = gameLines(*receiver.copy("/game"));
  const std::size_t inputDelivered = inputRecords(*receiver.copy("/input"));
  EXPECT_EQ(gameDelivered, gameAccepted);
  EXPECT_EQ(inputDelivered, inputAccepted);

  const auto counts = receiver.counts();
  std::cout << "soak: seed " << kSeed << ", " << passes << " passes (" << kPasses << " in two hours)"
            << "; events accepted " << gameAccepted << " game + " << inputAccepted << " input"
            << ", delivered " << gameDelivered << " game + " << inputDelivered << " input"
            << "; uploads tried " << started() << ", failed " << count(&StreamLines::failed500) + transportFailures()
            << " (" << transportFailures() << " transport, " << count(&StreamLines::failed500) << " status 500)"
            << ", retried " << retried << ", stored " << counts.stored
            << "; fault passes: refuse " << faultPasses[FaultReceiver::Fault::Refuse] << ", 500 "
            << faultPasses[FaultReceiver::Fault::Status500] << ", drop mid-body "
            << faultPasses[FaultReceiver::Fault::DropMidBody] << ", stall "
            << faultPasses[FaultReceiver::Fault::Stall] << ", clean " << faultPasses[FaultReceiver::Fault::None]
            << std::endl;
}

}  // namespace
}  // namespace vantorix
