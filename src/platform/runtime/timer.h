#pragma once

#include <atomic>
#include <functional>

#include "platform/runtime/clock.h"

namespace vantorix::platform {

// A one-shot or repeating timer on a RunLoop. Whoever holds the Timer owns it:
// when the last reference goes, or invalidate() is called, it stops firing.
// The run loop itself keeps only a weak reference.
class Timer {
 public:
  using Action = std::function<void(Timer&)>;

  Timer(Clock::Duration interval, bool repeats, Action action)
      : _interval(interval), _repeats(repeats), _action(std::move(action)) {}
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void invalidate() { _valid = false; }
  bool isValid() const { return _valid; }
  Clock::Duration interval() const { return _interval; }
  bool repeats() const { return _repeats; }

 private:
  friend class RunLoop;

  Clock::Duration _interval;
  bool _repeats;
  Action _action;
  std::atomic<bool> _valid{true};
};

}  // namespace vantorix::platform
