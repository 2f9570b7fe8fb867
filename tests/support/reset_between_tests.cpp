// Linked into every test program: each test starts from the kit's
// process-wide state as a fresh process has it, so that a test binary passes
// run whole, in any order, as well as one test per process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "facade/process_state.h"
#include "support/manual_clock.h"
#include "support/upload_worker_access.h"

namespace {

using namespace std::chrono_literals;

// Ends the upload thread an earlier test started: its sleep is moved to a
// clock of our own and run out, after which it ends instead of passing again.
void retireUploadThread() {
  vantorix::UploadWorker& worker = vantorix::test::uploadWorker();
  if (!worker.askToRetireForTesting()) return;
  auto clock = std::make_shared<vantorix::test::ManualClock>();
  auto previous = vantorix::platform::Clock::installForTesting(clock);
  if (!clock->waitForWaiters(1, 10s)) {
    std::fprintf(stderr, "The upload thread never slept: it cannot be ended for the next test\n");
    std::abort();
  }
  clock->advance(30s);
  worker.waitUntilRetiredForTesting();
  vantorix::platform::Clock::installForTesting(previous);
}

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    vantorix::ProcessState::resetForTesting();
    retireUploadThread();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
  return true;
}();

}  // namespace
