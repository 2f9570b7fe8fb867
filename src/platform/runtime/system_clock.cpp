#include "platform/runtime/system_clock.h"

namespace vantorix::platform {

Clock::TimePoint SystemClock::now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Clock::WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                            TimePoint deadline, const std::function<bool()>& ready) {
  return condition.wait_until(lock, deadline, ready);
}

}  // namespace vantorix::platform
