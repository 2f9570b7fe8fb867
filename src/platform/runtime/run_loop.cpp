#include "platform/runtime/run_loop.h"

#include "platform/platform.h"

namespace vantorix::platform {

RunLoop& RunLoop::main() { return Platform::process().runLoop(); }

void RunLoop::post(Task task) {
  if (!task) return;
  // Woken under the lock: once the main thread can take the task, the poster
  // touches the loop no more, so a kit may end as soon as its last task ran.
  std::lock_guard lock(_mutex);
  _tasks.push_back(std::move(task));
  _wake.notify_all();
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(Clock::Duration interval, bool repeats,
                                              Timer::Action action) {
  auto timer = std::make_shared<Timer>(interval, repeats, std::move(action));
  {
    std::lock_guard lock(_mutex);
    _timers.emplace(TimerKey{_clock().now() + interval, _sequence++}, timer);
  }
  _wake.notify_all();
  return timer;
}

std::optional<Clock::TimePoint> RunLoop::nextTimerDeadline() {
  std::lock_guard lock(_mutex);
  for (auto it = _timers.begin(); it != _timers.end();) {
    auto timer = it->second.lock();
    if (timer && timer->isValid()) return it->first.deadline;
    it = _timers.erase(it);
  }
  return std::nullopt;
}

// Runs one ready task, or else one due timer. Returns false when nothing was ready.
bool RunLoop::runOne() {
  std::unique_lock lock(_mutex);
  if (!_tasks.empty()) {
    Task task = std::move(_tasks.front());
    _tasks.pop_front();
    lock.unlock();
    task();
    return true;
  }
  const auto now = _clock().now();
  while (!_timers.empty() && _timers.begin()->first.deadline <= now) {
    auto node = _timers.extract(_timers.begin());
    auto timer = node.mapped().lock();
    if (!timer || !timer->isValid()) continue;
    if (timer->_repeats && timer->_interval > Clock::Duration::zero()) {
      // Repeating timers keep their grid: the next tick is one interval after
      // this one's deadline, not after the moment it ran. Ticks missed while
      // the loop was held up are skipped, so a late timer fires once.
      auto next = node.key().deadline + timer->_interval;
      if (next <= now) next += timer->_interval * ((now - next) / timer->_interval + 1);
      _timers.emplace(TimerKey{next, _sequence++}, timer);
    } else {
      timer->invalidate();
    }
    lock.unlock();
    if (timer->_action) timer->_action(*timer);
    return true;
  }
  return false;
}

void RunLoop::runUntilIdle() {
  while (runOne()) {
  }
}

void RunLoop::waitForWork(Clock::TimePoint until, std::chrono::steady_clock::time_point realUntil) {
  std::unique_lock lock(_mutex);
  if (!_tasks.empty() || _quit) return;
  Clock::TimePoint deadline = until;
  if (!_timers.empty() && _timers.begin()->first.deadline < deadline) deadline = _timers.begin()->first.deadline;
  _clock().waitForLoop(lock, _wake, deadline, realUntil, [this] { return !_tasks.empty() || _quit; });
}

bool RunLoop::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto realUntil = std::chrono::steady_clock::now() + timeout;
  while (true) {
    runUntilIdle();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= realUntil) return false;
    waitForWork(Clock::TimePoint::max(), std::min(realUntil, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
  }
}

void RunLoop::run() {
  {
    std::lock_guard lock(_mutex);
    _quit = false;
  }
  // quit() is honoured between any two pieces of work.
  while (true) {
    {
      std::lock_guard lock(_mutex);
      if (_quit) return;
    }
    if (!runOne()) {
      waitForWork(Clock::TimePoint::max(), std::chrono::steady_clock::now() + std::chrono::hours(1));
    }
  }
}

void RunLoop::clear() {
  std::deque<Task> tasks;
  std::map<TimerKey, std::weak_ptr<Timer>> timers;
  {
    std::lock_guard lock(_mutex);
    tasks.swap(_tasks);
    timers.swap(_timers);
    _quit = false;
  }
  // Released off the lock: a task may hold the last reference to something
  // whose destruction posts.
}

void RunLoop::quit() {
  {
    std::lock_guard lock(_mutex);
    _quit = true;
  }
  _wake.notify_all();
}

}  // namespace vantorix::platform
