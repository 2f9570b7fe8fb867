/*
 * Keeps a hand-moved time and brings timers and sleeping threads along with it. advance() steps
 * from one timer deadline to the next, pumping the run loop at each stop, and moveTo() wakes the
 * threads that waitUntil() has registered. Locks are taken in one order, the clock's mutex first
 * and then a waiter's, which is why waitUntil() juggles its caller's lock.
 */
#include "support/manual_clock.h"

#include "platform/runtime/run_loop.h"

namespace vantorix::test {

using platform::Clock;
using platform::RunLoop;

ManualClock::ManualClock(WallTime wallStart) : _now(TimePoint(std::chrono::hours(1))) {
  setWallTime(wallStart);
}

Clock::TimePoint ManualClock::now() const { return _now.load(); }

Clock::WallTime ManualClock::wallNow() const {
  std::lock_guard lock(_mutex);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(_now.load().time_since_epoch() + _wallOffset));
}

void ManualClock::setWallTime(WallTime wall) {
  std::lock_guard lock(_mutex);
  // Only the offset changes; monotonic time and deadlines stay put. With _now at 1 h (3'600'000
  // ms) and wall at 1'700'000'000'000 ms the offset is 1'699'996'400'000 ms, and wall time then
  // moves along with _now.
  _wallOffset = std::chrono::duration_cast<Duration>(wall.time_since_epoch()) - _now.load().time_since_epoch();
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                            TimePoint deadline, const std::function<bool()>& ready) {
  // Registering needs this clock's mutex, which advance() holds while it takes
  // each waiter's mutex; so the caller's lock is let go while registering.
  lock.unlock();
  // A list iterator stays valid while other waiters come and go, so each thread can erase its own
  // entry.
  std::list<Waiter>::iterator self;
  {
    std::lock_guard guard(_mutex);
    self = _waiters.insert(_waiters.end(), Waiter{lock.mutex(), &condition});
  }
  _waitersChanged.notify_all();
  lock.lock();
  while (!ready() && now() < deadline) condition.wait(lock);
  // Read while the caller's lock is still held; it is true if the condition was met, even when the
  // deadline has passed too.
  bool result = ready();
  lock.unlock();
  {
    std::lock_guard guard(_mutex);
    _waiters.erase(self);
  }
  _waitersChanged.notify_all();
  lock.lock();
  return result;
}

void ManualClock::waitForLoop(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint,
                              std::chrono::steady_clock::time_point realLimit, const std::function<bool()>& ready) {
  condition.wait_until(lock, realLimit, ready);
}

void ManualClock::moveTo(TimePoint time) {
  std::lock_guard guard(_mutex);
  // Time never runs backwards: an earlier time leaves _now as it is, though the waiters are still
  // woken to check again.
  if (time > _now.load()) _now.store(time);
  // Taking each waiter's mutex before notifying means a waiter is either
  // before its check (and sees the new time) or inside wait (and is woken).
  for (auto& waiter : _waiters) {
    { std::lock_guard waiterLock(*waiter.mutex); }
    waiter.condition->notify_all();
  }
}

void ManualClock::advance(Duration duration) {
  // Fixed before any callback runs, so callbacks that move the clock do not stretch the span.
  const TimePoint target = now() + duration;
  RunLoop& loop = _loop ? *_loop : RunLoop::main();
  // Work already posted goes first, as it may set timers that fall due within the span.
  loop.runUntilIdle();
  while (true) {
    auto next = loop.nextTimerDeadline();
    // A timer due exactly at the target still runs. With timers 3 s and 12 s ahead, advance(10 s)
    // stops at 3 s, runs the first, and ends at 10 s with the second pending.
    if (!next || *next > target) break;
    moveTo(*next);
    loop.runUntilIdle();
  }
  moveTo(target);
  loop.runUntilIdle();
}

void ManualClock::stall(Duration duration) { moveTo(now() + duration); }

std::size_t ManualClock::waiterCount() const {
  std::lock_guard guard(_mutex);
  return _waiters.size();
}

bool ManualClock::waitForWaiters(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(_mutex);
  return _waitersChanged.wait_for(lock, timeout, [&] { return _waiters.size() >= count; });
}

}  // namespace vantorix::test
