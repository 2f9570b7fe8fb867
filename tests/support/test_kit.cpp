/*
 * Builds a kit on a manual clock and, before it goes, drives that clock until background work has
 * ended.
 */
#include "support/test_kit.h"

#include <future>

namespace vantorix::test {

TestKit::TestKit() : TestKit(Options{}) {}

TestKit::TestKit(Options options)
    : _platform({.clock = [this]() -> platform::Clock& { return _clock; }, .files = options.files, .random = {}}),
      _facade({.platform = _platform,
               .transport = options.transport ? *options.transport : platform::HttpSession::shared()}) {
  _clock.drive(_platform.runLoop());
  _platform.documents().setDirectory(documents());
}

// Runs before any member is destroyed, while the facade and clock are still whole.
TestKit::~TestKit() { settle(); }

void TestKit::settle() {
  // Both waits block, so they get a thread of their own and this one stays free to advance the
  // clock.
  auto ended = std::async(std::launch::async, [this] {
    _facade.outbox().waitForDeliveriesForTesting();
    _facade.uploadWorker().waitForUploadsForTesting();
  });
  while (ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    _clock.advance(std::chrono::seconds(1));
  }
}

}  // namespace vantorix::test
