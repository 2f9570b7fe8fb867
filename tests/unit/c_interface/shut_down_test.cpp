// What the C interface's shutdown does inside the kit: the upload thread
// ends without its 30-second sleep being run out (the clock here never moves
// by itself), every exported variable is back at its initial value, and a
// new start makes a new upload thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "facade/facade.h"
#include "support/http_test_server.h"
#include "support/manual_clock_scope.h"
#include "support/temp_documents.h"
#include "vantorix_sdk/exported_variables.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;

// The shutdown acts on the process's kit, as the C interface's does; the
// second start's thread and settings go the same way at the end, so that a
// run after this one starts afresh.
class ShutDown : public ::testing::Test {
 protected:
  void TearDown() override { Facade::shared().shutDown(); }

  test::TempDocuments docs;
  test::ManualClockScope clock;
  HttpTestServer server;
};

TEST_F(ShutDown, EndsTheUploadThreadAndPutsTheExportedVariablesBack) {
  VantorixSDK& sdk = VantorixSDK::sharedInstance();
  sdk.setAuthToken(std::string(24, 'a') + std::string(24, 'u') + "rest");
  sdk.initialiseEventsWithGameEventUrl(server.url("/game"), server.url("/input"), 1700000000000);
  sdk.emitGameEvent("start", "level");
  ASSERT_TRUE(_startedEventThread.load());
  ASSERT_EQ(_userId.get(), std::string(24, 'u'));

  Facade::shared().shutDown();

  EXPECT_EQ(_authToken.get(), std::nullopt);
  EXPECT_EQ(_userId.get(), "no-user-id");
  EXPECT_FALSE(_validationCallback.get());
  EXPECT_FALSE(_validationCallbackSet.load());
  EXPECT_EQ(_gameEventUrl.get(), std::nullopt);
  EXPECT_EQ(_inputEventUrl.get(), std::nullopt);
  EXPECT_EQ(_gameEventFilename.get(), std::nullopt);
  EXPECT_EQ(_inputEventFilename.get(), std::nullopt);
  EXPECT_EQ(_recordingStartedAt.load(), -1);
  EXPECT_TRUE(_firstWriteToGameEventFile.load());
  EXPECT_TRUE(_firstWriteToInputEventFile.load());
  EXPECT_FALSE(_hasUpdatedGameEvents.load());
  EXPECT_FALSE(_hasUpdatedInputEvents.load());
  EXPECT_EQ(_lastUpdated.load(), 0);
  EXPECT_EQ(_eventsSinceLastUpdate.load(), 0);
  EXPECT_FALSE(_startedEventThread.load());

  // Started again, the kit records to the new address with a thread of its
  // own (the first run's file, never sent, goes out as a new process's
  // leftover would).
  sdk.initialiseEventsWithGameEventUrl(server.url("/again"), std::nullopt, 1700000100000);
  EXPECT_TRUE(_startedEventThread.load());
  sdk.emitGameEvent("again", "level");
  ASSERT_TRUE(sdk.flushEvents(20s));
  const auto requests = server.requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/again"; }));
}

}  // namespace
}  // namespace vantorix
