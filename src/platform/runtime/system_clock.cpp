/*
 * Runs the Clock interface on real time. Callers hold the lock; the waits release it while asleep
 * and hold it again on return.
 */
#include "platform/runtime/system_clock.h"

#include <algorithm>

namespace vantorix::platform {

Clock::TimePoint SystemClock::now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Clock::WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                            TimePoint deadline, const std::function<bool()>& ready) {
  // False means the deadline passed with ready still false.
  return condition.wait_until(lock, deadline, ready);
}

// The earlier of the two limits ends the wait: with no timers, RunLoop::run passes the largest
// time point, so its one-hour real limit applies.
void SystemClock::waitForLoop(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                              TimePoint deadline, std::chrono::steady_clock::time_point realLimit,
                              const std::function<bool()>& ready) {
  // This clock's time is the steady clock's, so the deadline is one in real time.
  const auto realDeadline = std::min(
      realLimit, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(
                     std::chrono::steady_clock::time_point(deadline.time_since_epoch())));
  condition.wait_until(lock, realDeadline, ready);
}

}  // namespace vantorix::platform
