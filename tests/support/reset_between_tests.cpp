// Linked into every test program: each test starts from the kit's
// process-wide state as a fresh process has it, so that a test binary passes
// run whole, in any order, as well as one test per process.

#include <gtest/gtest.h>

#include "facade/process_state.h"
#include "support/upload_worker_access.h"

namespace {

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    vantorix::ProcessState::resetForTesting();
    // An upload thread an earlier test started ends, as a fresh process has none.
    vantorix::test::uploadWorker().stop();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
  return true;
}();

}  // namespace
