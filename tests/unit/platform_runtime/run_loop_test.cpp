#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/run_loop.h"

namespace vantorix::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, PostsFromOtherThreadsRunOnTheMainLoopInOrder) {
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      RunLoop::main().post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  poster.join();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return order.size() == 100; }, 5s));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, mainThread);
}

TEST(RunLoop, RunUntilIdleRunsWorkPostedByWork) {
  int depth = 0;
  RunLoop::main().post([&] { RunLoop::main().post([&] { depth = 2; }); depth = 1; });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(depth, 2);
}

TEST(RunLoop, RunUntilWaitsForAPostFromAnotherThread) {
  bool done = false;
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    RunLoop::main().post([&] { done = true; });
  });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }, 5s));
  later.join();
  EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 10ms));
}

TEST(RunLoop, RealTimersFireAndRunStopsOnQuit) {
  int ticks = 0;
  auto timer = RunLoop::main().scheduleTimer(5ms, true, [&](Timer&) {
    if (++ticks == 3) RunLoop::main().quit();
  });
  RunLoop::main().run();
  EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace vantorix::platform
