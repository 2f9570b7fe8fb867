#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/run_loop.h"
#include "support/manual_clock.h"

namespace vantorix::platform {
namespace {

using namespace std::chrono_literals;

// A run loop of the test's own on a manual clock that drives it.
class ManualClockTest : public ::testing::Test {
 protected:
  ManualClockTest() { clock.drive(loop); }

  test::ManualClock clock;
  RunLoop loop{[this]() -> Clock& { return clock; }};
};

TEST_F(ManualClockTest, FiresARepeatingTimerOncePerPeriod) {
  int ticks = 0;
  auto timer = loop.scheduleTimer(600s, true, [&](Timer&) { ++ticks; });
  clock.advance(599s);
  EXPECT_EQ(ticks, 0);
  clock.advance(1s);
  EXPECT_EQ(ticks, 1);
  clock.advance(6000s);
  EXPECT_EQ(ticks, 11);
}

TEST_F(ManualClockTest, RunsTimersInDeadlineOrderAtTheirOwnMoments) {
  std::vector<std::pair<int, Clock::TimePoint>> fired;
  const auto start = clock.now();
  auto record = [&](int id) { return [&, id](Timer&) { fired.emplace_back(id, clock.now()); }; };
  auto late = loop.scheduleTimer(30s, false, record(3));
  auto early = loop.scheduleTimer(10s, false, record(1));
  auto same = loop.scheduleTimer(10s, false, record(2));
  clock.advance(60s);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], std::pair(1, start + 10s));
  EXPECT_EQ(fired[1], std::pair(2, start + 10s));
  EXPECT_EQ(fired[2], std::pair(3, start + 30s));
}

TEST_F(ManualClockTest, ARepeatingTimerLateAfterAStallFiresOnceThenKeepsItsGrid) {
  const auto start = clock.now();
  std::vector<Clock::Duration> fired;
  auto timer = loop.scheduleTimer(100ms, true, [&](Timer&) { fired.push_back(clock.now() - start); });
  clock.advance(100ms);
  clock.stall(1050ms);  // a long frame: ten ticks missed
  loop.runUntilIdle();
  clock.advance(150ms);
  EXPECT_EQ(fired, (std::vector<Clock::Duration>{100ms, 1150ms, 1200ms, 1300ms}));
}

TEST_F(ManualClockTest, DroppingOrInvalidatingATimerStopsIt) {
  int kept = 0, dropped = 0, invalidated = 0;
  auto keep = loop.scheduleTimer(1s, true, [&](Timer&) { ++kept; });
  loop.scheduleTimer(1s, true, [&](Timer&) { ++dropped; });
  auto stop = loop.scheduleTimer(1s, true, [&](Timer& t) {
    if (++invalidated == 2) t.invalidate();
  });
  clock.advance(5s);
  EXPECT_EQ(kept, 5);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(invalidated, 2);
}

TEST_F(ManualClockTest, WakesAThreadSleepingOnIt) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.sleepFor(30s);
    woke = true;
  });
  ASSERT_TRUE(clock.waitForWaiters(1, 5s));
  clock.advance(29s);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST_F(ManualClockTest, WallTimeMovesWithIt) {
  clock.setWallTime(Clock::WallTime(std::chrono::milliseconds(1'700'000'000'000)));
  clock.advance(1500ms);
  EXPECT_EQ(clock.wallMilliseconds(), 1'700'000'001'500);
}

// The process's clock, only read: a real one unless a test installs another.
TEST(SystemClock, SleepsForRealTime) {
  const auto before = std::chrono::steady_clock::now();
  Clock::current().sleepFor(20ms);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 20ms);
}

}  // namespace
}  // namespace vantorix::platform
