/*
 * Turns the play-test commands' printed text into structs and steps a kit's upload worker pass by
 * pass. openLaunchUrl goes first and leaves the worker waiting on the manual clock, from where
 * each runUploadPass wakes it. A failed ASSERT ends only the helper, so the calling test goes on.
 */
#include "support/service_playtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix::test {

using namespace std::chrono_literals;

Launch launchFromOutput(const std::string& out, const std::string& err) {
  Launch launch;
  launch.url = out.substr(0, out.find('\n'));
  launch.playtest = err.substr(std::string("playtest ").size(), 32);
  const auto at = launch.url.find("launchToken=") + std::string("launchToken=").size();
  // With no '&' after the token, the count reaches past the end and substr takes the rest.
  launch.token = launch.url.substr(at, launch.url.find('&', at) - at);
  return launch;
}

StoredFiles storedFilesFromOutput(const std::string& out) {
  StoredFiles files;
  std::istringstream lines(out);
  std::string stream, where, bytes;
  while (std::getline(lines, stream, '\t') && std::getline(lines, where, '\t') && std::getline(lines, bytes)) {
    // A stream listed twice keeps its last line.
    files[stream] = {where, bytes};
  }
  return files;
}

void openLaunchUrl(Facade& kit, ManualClock& clock, const std::string& url) {
  // The device opens the play-test just after it was made: event times
  // start near zero.
  clock.setWallTime(std::chrono::system_clock::now());
  kit.sdk().processUrlRequest(url);
  ASSERT_TRUE(kit.variables().startedEventThread);
  platform::RunLoop& loop = kit.platform().runLoop();
  ASSERT_TRUE(loop.runUntil([&] { return kit.uploadWorker().completedPassesForTesting() > 0; }, 20s));
  ASSERT_TRUE(clock.waitForWaiters(1, 10s));
}

void runUploadPass(Facade& kit, ManualClock& clock, std::uint64_t uploads) {
  // Both counts are read before the clock moves, or a quick pass could already be in them and the
  // wait would run out.
  const auto passes = kit.uploadWorker().completedPassesForTesting();
  const auto finished = kit.uploadWorker().finishedUploadsForTesting();
  clock.advance(30s);
  platform::RunLoop& loop = kit.platform().runLoop();
  ASSERT_TRUE(loop.runUntil([&] { return kit.uploadWorker().completedPassesForTesting() > passes; }, 20s));
  ASSERT_TRUE(loop.runUntil([&] { return kit.uploadWorker().finishedUploadsForTesting() >= finished + uploads; }, 20s));
  // Only a worker waiting on the clock again can be woken by the next call's advance.
  ASSERT_TRUE(clock.waitForWaiters(1, 10s));
}

}  // namespace vantorix::test
