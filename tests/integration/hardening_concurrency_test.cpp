// Game events from sixteen threads while upload passes run and a second
// initialisation moves the recording to new files and addresses: every line
// is whole and lands exactly once in one of the two files, and every upload
// carries a whole-line prefix of its file. The test builds a kit of its own.
//
// The test prints its figures on one line beginning "concurrency:".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "events/outbox.h"
#include "facade/facade.h"
#include "support/fault_receiver.h"
#include "support/read_file.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::readFile;

constexpr int kThreads = 16;
constexpr int kEventsPerThread = 1500;
const std::string kGameHeader("GEV\n1\n", 6);

// Body of an upload request as the receiver read it.
std::string bodyOf(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

std::string targetOf(const std::string& raw) {
  const auto start = raw.find(' ') + 1;
  return raw.substr(start, raw.find(' ', start) - start);
}

TEST(HardeningConcurrencyTest, SixteenThreadsDuringUploadsAndASecondInitialisationLoseNoLine) {
  test::FaultReceiver receiver;
  // Ends its threads and waits for its requests before the receiver goes.
  test::TestKit own;
  test::ManualClock* const clock = &own.clock();
  Facade& kit = own.facade();
  const KitVariables& vars = kit.variables();
  auto& sdk = kit.sdk();

  sdk.initialiseEventsWithGameEventUrl(receiver.url("/first"), std::nullopt, clock->wallMilliseconds());
  ASSERT_TRUE(clock->waitForWaiters(1, 10s));
  const std::string firstFile = vars.gameEventFilename.get().value();

  const int total = kThreads * kEventsPerThread;
  std::atomic<int> emitted{0};
  std::atomic<bool> go{false};
  // Writers wait at three quarters until the second initialisation has been
  // made, so that it lands among the writes however slowly the main thread runs.
  std::atomic<bool> secondMade{false};
  std::vector<std::jthread> threads;  // joined also when a check fails
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int n = 0; n < kEventsPerThread; ++n) {
        if (emitted >= total * 3 / 4) secondMade.wait(false);
        // Quotes and a backslash, so an event torn or mixed with another
        // would not read back as JSON.
        sdk.emitGameEvent("thread \"" + std::to_string(t) + "\" event \\" + std::to_string(n), "load");
        emitted.fetch_add(1);
      }
    });
  }
  // Frees waiting writers when a check below fails before the second initialisation.
  struct FreeWriters {
    std::atomic<bool>& made;
    ~FreeWriters() {
      made = true;
      made.notify_all();
    }
  } freeWriters{secondMade};

  // While the threads write: upload passes every 30 s of the clock and, half
  // way through, a second initialisation.
  std::string secondFile;
  // One pass of the worker: wake it and wait until it has gone through and
  // sleeps again, so that the next advance of the clock wakes it.
  auto pass = [&] {
    const auto before = kit.uploadWorker().completedPassesForTesting();
    clock->advance(30s);
    return kit.uploadWorker().waitForPassesForTesting(before + 1, 10s) && clock->waitForWaiters(1, 10s);
  };
  go = true;
  while (emitted < total) {
    if (secondFile.empty() && emitted >= total / 2) {
      sdk.initialiseEventsWithGameEventUrl(receiver.url("/second"), std::nullopt, clock->wallMilliseconds());
      secondFile = vars.gameEventFilename.get().value();
      secondMade = true;
      secondMade.notify_all();
    }
    ASSERT_TRUE(pass());
  }
  for (auto& thread : threads) thread.join();
  ASSERT_FALSE(secondFile.empty()) << "the threads finished before the second initialisation";

  // A write that lands while an upload of its file is under way: that
  // upload's success must leave the flag set, or the write never goes out.
  // On a loaded machine an upload of the last passes, or the handover of the
  // first file, may not have reached the receiver yet: let them end first,
  // so that the one request held is the new one.
  kit.uploadWorker().waitForUploadsForTesting();
  kit.outbox().waitForDeliveriesForTesting();
  receiver.setFault(test::FaultReceiver::Fault::Hold);
  sdk.emitGameEvent("thread \"" + std::to_string(kThreads) + "\" event \\0", "load");
  for (int attempt = 0; attempt < 5 && receiver.held() == 0; ++attempt) {
    ASSERT_TRUE(pass());
    own.eventually([&] { return receiver.held() == 1; }, 2s);
  }
  ASSERT_EQ(receiver.held(), 1u);
  sdk.emitGameEvent("thread \"" + std::to_string(kThreads) + "\" event \\1", "load");
  receiver.setFault(test::FaultReceiver::Fault::None);
  receiver.release();
  ASSERT_TRUE(own.eventually([&] { return receiver.held() == 0; }, 10s));

  // Last passes send the second file as it now stands. A pass leaves the
  // stream alone while an earlier upload of it is still under way, and that
  // upload's success keeps the flag when lines came after its snapshot.
  const std::string files[2] = {readFile(own.file(firstFile)), readFile(own.file(secondFile))};
  bool delivered = false;
  for (int attempt = 0; attempt < 5 && !delivered; ++attempt) {
    ASSERT_TRUE(pass());
    delivered = own.eventually(
        [&] { return receiver.copy("/second") == files[1] && !vars.hasUpdatedGameEvents; }, 10s);
  }
  ASSERT_TRUE(delivered);

  // Every line of both files is one whole event, each exactly once.
  std::set<std::pair<int, int>> seen;
  std::size_t lines = 0, damaged = 0;
  std::size_t perFile[2] = {0, 0};
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(files[f].substr(0, 6), kGameHeader);
    std::istringstream in(files[f].substr(6));
    for (std::string line; std::getline(in, line);) {
      ++lines;
      ++perFile[f];
      const auto json = nlohmann::json::parse(line, nullptr, false);
      int t = -1, n = -1;
      if (json.is_object() && json.value("e", "") == "load" &&
          std::sscanf(json.value("a", "").c_str(), "thread \"%d\" event \\%d", &t, &n) == 2 &&
          seen.emplace(t, n).second) {
        continue;
      }
      ++damaged;
    }
  }
  EXPECT_EQ(damaged, 0u);
  EXPECT_EQ(lines, std::size_t(total + 2));
  EXPECT_EQ(seen.size(), std::size_t(total + 2));

  // Every upload is a whole-line prefix of the file it was taken from, and
  // the second file's last upload is the whole file.
  std::size_t uploads = 0;
  for (const auto& raw : receiver.rawRequests()) {
    const std::string target = targetOf(raw);
    const std::string& local = target == "/first" ? files[0] : files[1];
    const std::string body = bodyOf(raw);
    ++uploads;
    EXPECT_EQ(local.compare(0, body.size(), body), 0) << "an upload of " << target << " is not a prefix";
    EXPECT_TRUE(body.size() == 6 || body.back() == '\n') << "an upload of " << target << " ends mid-line";
  }
  EXPECT_TRUE(receiver.copy("/second") == files[1]);

  std::cout << "concurrency: " << kThreads << " threads, " << total << " game events emitted, " << lines
            << " lines read back (" << perFile[0] << " in the first file, " << perFile[1]
            << " in the second), " << damaged << " damaged, " << seen.size() << " distinct; "
            << kit.uploadWorker().completedPassesForTesting() << " upload passes, " << uploads << " uploads, each a whole-line prefix" << std::endl;
}

}  // namespace
}  // namespace vantorix
