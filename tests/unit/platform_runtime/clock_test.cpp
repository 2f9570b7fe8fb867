#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/run_loop.h"
#include "support/manual_clock_scope.h"

namespace vantorix::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, FiresARepeatingTimerOncePerPeriod) {
  test::ManualClockScope clock;
  int ticks = 0;
  auto timer = RunLoop::main().scheduleTimer(600s, true, [&](Timer&) { ++ticks; });
  clock->advance(599s);
  EXPECT_EQ(ticks, 0);
  clock->advance(1s);
  EXPECT_EQ(ticks, 1);
  clock->advance(6000s);
  EXPECT_EQ(ticks, 11);
}

TEST(ManualClock, RunsTimersInDeadlineOrderAtTheirOwnMoments) {
  test::ManualClockScope clock;
  std::vector<std::pair<int, Clock::TimePoint>> fired;
  const auto start = clock->now();
  auto record = [&](int id) { return [&, id](Timer&) { fired.emplace_back(id, Clock::current().now()); }; };
  auto late = RunLoop::main().scheduleTimer(30s, false, record(3));
  auto early = RunLoop::main().scheduleTimer(10s, false, record(1));
  auto same = RunLoop::main().scheduleTimer(10s, false, record(2));
  clock->advance(60s);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], std::pair(1, start + 10s));
  EXPECT_EQ(fired[1], std::pair(2, start + 10s));
  EXPECT_EQ(fired[2], std::pair(3, start + 30s));
}

TEST(ManualClock, ARepeatingTimerLateAfterAStallFiresOnceThenKeepsItsGrid) {
  test::ManualClockScope clock;
  const auto start = clock->now();
  std::vector<Clock::Duration> fired;
  auto timer = RunLoop::main().scheduleTimer(100ms, true, [&](Timer&) { fired.push_back(clock->now() - start); });
  clock->advance(100ms);
  clock->stall(1050ms);  // a long frame: ten ticks missed
  RunLoop::main().runUntilIdle();
  clock->advance(150ms);
  EXPECT_EQ(fired, (std::vector<Clock::Duration>{100ms, 1150ms, 1200ms, 1300ms}));
}

TEST(ManualClock, DroppingOrInvalidatingATimerStopsIt) {
  test::ManualClockScope clock;
  int kept = 0, dropped = 0, invalidated = 0;
  auto keep = RunLoop::main().scheduleTimer(1s, true, [&](Timer&) { ++kept; });
  RunLoop::main().scheduleTimer(1s, true, [&](Timer&) { ++dropped; });
  auto stop = RunLoop::main().scheduleTimer(1s, true, [&](Timer& t) {
    if (++invalidated == 2) t.invalidate();
  });
  clock->advance(5s);
  EXPECT_EQ(kept, 5);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(invalidated, 2);
}

TEST(ManualClock, WakesAThreadSleepingOnIt) {
  test::ManualClockScope clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Clock::current().sleepFor(30s);
    woke = true;
  });
  ASSERT_TRUE(clock->waitForWaiters(1, 5s));
  clock->advance(29s);
  EXPECT_FALSE(woke);
  clock->advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(ManualClock, WallTimeMovesWithIt) {
  test::ManualClockScope clock;
  clock->setWallTime(Clock::WallTime(std::chrono::milliseconds(1'700'000'000'000)));
  clock->advance(1500ms);
  EXPECT_EQ(Clock::current().wallMilliseconds(), 1'700'000'001'500);
}

TEST(SystemClock, SleepsForRealTime) {
  const auto before = std::chrono::steady_clock::now();
  Clock::current().sleepFor(20ms);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 20ms);
}

}  // namespace
}  // namespace vantorix::platform
