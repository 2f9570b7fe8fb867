#pragma once

#include <atomic>
#include <list>

#include "platform/runtime/clock.h"

namespace vantorix::platform {
class RunLoop;
}

namespace vantorix::test {

// A clock that moves only when told. advance() runs the main run loop's timers
// that fall due, in deadline order (FIFO for equal deadlines), at their own
// moments, and wakes threads whose waits end on the way; so a 600-second timer
// or a 30-second sleep is tested in milliseconds.
//
// advance() runs on the thread that pumps the loop it drives (RunLoop::main()
// unless told another: the test's thread).
// Threads woken by it carry on concurrently: a test waits for their effects
// with RunLoop::runUntil or its own bounded wait.
class ManualClock : public platform::Clock {
 public:
  // Starts at an arbitrary monotonic origin and at `wallStart` in wall time.
  explicit ManualClock(WallTime wallStart = WallTime(std::chrono::milliseconds(1'700'000'000'000)));

  TimePoint now() const override;
  WallTime wallNow() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                 TimePoint deadline, const std::function<bool()>& ready) override;
  // Manual time only moves under advance(), on the loop's own thread: the
  // loop waits for posted work in real time.
  void waitForLoop(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                   std::chrono::steady_clock::time_point realLimit, const std::function<bool()>& ready) override;

  void advance(Duration duration);
  // The loop whose timers advance() runs; RunLoop::main() until told. The
  // loop outlives the clock's use.
  void drive(platform::RunLoop& loop) { _loop = &loop; }
  // Moves time on without running the main loop, as a main thread busy for
  // that long would: what fell due meanwhile runs at the next pump.
  void stall(Duration duration);
  void setWallTime(WallTime wall);
  // Threads currently waiting on this clock with a deadline.
  std::size_t waiterCount() const;
  // Waits, in real time up to `timeout`, until at least `count` threads wait on
  // this clock: a test's way to know a worker has gone back to sleep.
  bool waitForWaiters(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* condition;
  };

  void moveTo(TimePoint time);

  platform::RunLoop* _loop = nullptr;
  mutable std::mutex _mutex;
  mutable std::condition_variable _waitersChanged;
  // Read without the mutex: a waiter checks the time while holding its own
  // lock, and moveTo() holds the mutex while it takes the waiters' locks.
  std::atomic<TimePoint> _now;
  Duration _wallOffset;  // wall time = _now + _wallOffset
  std::list<Waiter> _waiters;
};

}  // namespace vantorix::test
