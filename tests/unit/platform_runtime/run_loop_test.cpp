/*
 * Drives a RunLoop on the real clock with posts from the test's thread and from others, a
 * repeating timer and a quit. The thread that builds the fixture's loop also runs it, so posted
 * closures can change the test's locals without a lock.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/run_loop.h"

namespace vantorix::platform {
namespace {

using namespace std::chrono_literals;

// A main loop of the test's own, on the real clock: the thread that runs it
// is its main thread.
class RunLoopTest : public ::testing::Test {
 protected:
  RunLoop loop{Clock::current};
};

TEST_F(RunLoopTest, PostsFromOtherThreadsRunOnTheMainLoopInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  // Joined first, so all 100 posts are queued before the loop starts to run them.
  poster.join();
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 100; }, 5s));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, mainThread);
}

TEST_F(RunLoopTest, RunUntilIdleRunsWorkPostedByWork) {
  int depth = 0;
  // The inner post arrives while the outer closure runs, so depth goes to 1 and then 2; a loop
  // that ran just the posts it found at the start would leave 1.
  loop.post([&] { loop.post([&] { depth = 2; }); depth = 1; });
  loop.runUntilIdle();
  EXPECT_EQ(depth, 2);
}

TEST_F(RunLoopTest, RunUntilWaitsForAPostFromAnotherThread) {
  bool done = false;
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    loop.post([&] { done = true; });
  });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 5s));
  later.join();
  // A condition that stays false ends the wait at its 10 ms limit, with false.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 10ms));
}

TEST_F(RunLoopTest, RealTimersFireAndRunStopsOnQuit) {
  int ticks = 0;
  auto timer = loop.scheduleTimer(5ms, true, [&](Timer&) {
    if (++ticks == 3) loop.quit();
  });
  loop.run();
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace vantorix::platform
