#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vantorix::platform {

// The one time source for everything that waits: timers, sleeps on worker
// threads, event times. Monotonic time (now) drives timers and sleeps; wall
// time (wallNow) is only for what is shown or recorded.
//
// Production uses SystemClock; a test hands its kit's platform a clock of its
// own and moves time by hand.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;
  virtual WallTime wallNow() const = 0;

  // Waits on `condition` (whose mutex `lock` holds) until `ready()` is true or
  // now() reaches `deadline`. Returns ready(). Spurious wake-ups are absorbed.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                         TimePoint deadline, const std::function<bool()>& ready) = 0;

  // How the main run loop sleeps between pieces of work: waits on `condition`
  // (whose mutex `lock` holds) until `ready()` is true, now() reaches
  // `deadline` or real time reaches `realLimit`, whichever comes first. A clock
  // that moves only when told waits for `ready()` or the real limit alone.
  virtual void waitForLoop(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                           TimePoint deadline, std::chrono::steady_clock::time_point realLimit,
                           const std::function<bool()>& ready) = 0;

  // Blocks the calling thread for `duration` of this clock's time.
  void sleepFor(Duration duration);

  // Milliseconds since the Unix epoch, cut toward zero.
  std::int64_t wallMilliseconds() const;

  // The process's platform's: a SystemClock unless a test installed another.
  static Clock& current();
};

}  // namespace vantorix::platform
