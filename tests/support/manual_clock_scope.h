#pragma once

#include <memory>

#include "support/manual_clock.h"

namespace vantorix::test {

// Installs a ManualClock for one test and puts the previous clock back.
class ManualClockScope {
 public:
  ManualClockScope() : _clock(std::make_shared<ManualClock>()) {
    _previous = platform::Clock::installForTesting(_clock);
  }
  ~ManualClockScope() { platform::Clock::installForTesting(_previous); }

  ManualClock& clock() { return *_clock; }
  ManualClock* operator->() { return _clock.get(); }

 private:
  std::shared_ptr<ManualClock> _clock;
  std::shared_ptr<platform::Clock> _previous;
};

}  // namespace vantorix::test
