#pragma once

#include <memory>

#include "platform/runtime/manual_clock.h"

namespace vantorix::test {

// Installs a ManualClock for one test and puts the previous clock back.
class ManualClockScope {
 public:
  ManualClockScope() : _clock(std::make_shared<platform::ManualClock>()) {
    _previous = platform::Clock::install(_clock);
  }
  ~ManualClockScope() { platform::Clock::install(_previous); }

  platform::ManualClock& clock() { return *_clock; }
  platform::ManualClock* operator->() { return _clock.get(); }

 private:
  std::shared_ptr<platform::ManualClock> _clock;
  std::shared_ptr<platform::Clock> _previous;
};

}  // namespace vantorix::test
