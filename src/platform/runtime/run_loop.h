#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"

namespace vantorix::platform {

// The main thread's loop: a queue of tasks that any thread may post to, and
// the timers of that thread. Whoever drives it (the host's frame loop calling
// pump(), or run()) is the main thread.
//
// Ordering: posted tasks run in the order they were posted; timers run in
// deadline order, FIFO among equal deadlines; tasks that are ready run before
// timers that fall due at the same moment.
class RunLoop {
 public:
  using Task = std::function<void()>;
  using ClockSource = std::function<Clock&()>;

  // The process's platform's.
  static RunLoop& main();

  // Timers and waits go by the clock `clock` names at each use.
  explicit RunLoop(ClockSource clock) : _clock(std::move(clock)) {}

  // Any thread.
  void post(Task task);

  // Schedules a timer whose first tick comes one interval from now.
  std::shared_ptr<Timer> scheduleTimer(Clock::Duration interval, bool repeats, Timer::Action action);

  // Runs every ready task and every timer due by the clock's now(), until
  // none is left; never moves time.
  void runUntilIdle();
  // One frame's worth of work for a host loop: the same as runUntilIdle().
  void pump() { runUntilIdle(); }
  // Runs tasks and timers until `condition` holds or `timeout` of real time has
  // passed; returns the condition. For tests that wait on real I/O.
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Runs until quit() is called.
  void run();
  void quit();

  // Drops every pending task and timer, and a quit not yet seen.
  void clear();

  // The earliest deadline of a live timer, if any.
  std::optional<Clock::TimePoint> nextTimerDeadline();

 private:
  struct TimerKey {
    Clock::TimePoint deadline;
    std::uint64_t sequence;
    bool operator<(const TimerKey& other) const {
      return std::pair(deadline, sequence) < std::pair(other.deadline, other.sequence);
    }
  };

  bool runOne();
  void waitForWork(Clock::TimePoint until, std::chrono::steady_clock::time_point realUntil);

  const ClockSource _clock;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Task> _tasks;
  std::map<TimerKey, std::weak_ptr<Timer>> _timers;
  std::uint64_t _sequence = 0;
  bool _quit = false;
};

}  // namespace vantorix::platform
