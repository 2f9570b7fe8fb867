#pragma once

#include "platform/runtime/clock.h"

namespace vantorix::platform {

// Real time: the steady clock for waiting, the system clock for wall time.
class SystemClock : public Clock {
 public:
  TimePoint now() const override;
  WallTime wallNow() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                 TimePoint deadline, const std::function<bool()>& ready) override;
  void waitForLoop(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                   std::chrono::steady_clock::time_point realLimit, const std::function<bool()>& ready) override;
};

}  // namespace vantorix::platform
