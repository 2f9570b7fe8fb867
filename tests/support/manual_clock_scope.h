#pragma once

#include <memory>

#include "platform/platform.h"
#include "support/manual_clock.h"

namespace vantorix::test {

// Installs a ManualClock in the process's platform for one test and puts the
// previous clock back: for tests of the process's own kit.
class ManualClockScope {
 public:
  ManualClockScope() : _clock(std::make_shared<ManualClock>()) {
    _previous = platform::Platform::process().installClockForTesting(_clock);
  }
  ~ManualClockScope() { platform::Platform::process().installClockForTesting(_previous); }

  ManualClock& clock() { return *_clock; }
  ManualClock* operator->() { return _clock.get(); }

 private:
  std::shared_ptr<ManualClock> _clock;
  std::shared_ptr<platform::Clock> _previous;
};

}  // namespace vantorix::test
