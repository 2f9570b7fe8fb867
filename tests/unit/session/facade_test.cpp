/*
 * Checks the kit's shared instance, the starting values of its exported variables and its version
 * symbols. The tests act on state that belongs to the whole process and reset none of it, so the
 * starting values hold only if nothing earlier in the same process has changed them.
 */
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

TEST(Facade, SharedInstanceIsOneObjectAcrossThreads) {
  std::vector<VantorixSDK*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed.
    threads.emplace_back([&seen, i] { seen[i] = &VantorixSDK::sharedInstance(); });
  }
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, &VantorixSDK::sharedInstance());
}

TEST(Facade, PropertiesStartAbsent) {
  auto& sdk = VantorixSDK::sharedInstance();
  EXPECT_EQ(sdk.overlayView(), nullptr);
  EXPECT_EQ(sdk.parentViewController(), nullptr);
  EXPECT_EQ(sdk.timer(), nullptr);
}

TEST(Facade, ExportedVariablesStartAtTheirInitialValues) {
  EXPECT_FALSE(_authToken.get());
  EXPECT_EQ(_userId.get(), "no-user-id");
  EXPECT_FALSE(_validationCallback.get());
  EXPECT_FALSE(_validationCallbackSet);
  EXPECT_FALSE(_gameEventUrl.get());
  EXPECT_FALSE(_inputEventUrl.get());
  EXPECT_FALSE(_gameEventFilename.get());
  EXPECT_FALSE(_inputEventFilename.get());
  EXPECT_EQ(_recordingStartedAt, -1);
  EXPECT_TRUE(_firstWriteToGameEventFile);
  EXPECT_TRUE(_firstWriteToInputEventFile);
  EXPECT_FALSE(_hasUpdatedGameEvents);
  EXPECT_FALSE(_hasUpdatedInputEvents);
  EXPECT_EQ(_lastUpdated, 0);
  EXPECT_EQ(_eventsSinceLastUpdate, 0);
  EXPECT_FALSE(_startedEventThread);
}

TEST(Facade, VersionSymbols) {
  EXPECT_EQ(vantorix_sdkVersionNumber, 1.0);
  const char* expected = "@(#)PROGRAM:vantorix_sdk  PROJECT:vantorix-sdk-1\n";
  // With the terminating zero, 49 characters make the 50 bytes compared below, so the terminator
  // is checked too.
  ASSERT_EQ(std::strlen(expected), 49u);
  EXPECT_EQ(std::memcmp(vantorix_sdkVersionString, expected, 50), 0);
}

}  // namespace
}  // namespace vantorix
