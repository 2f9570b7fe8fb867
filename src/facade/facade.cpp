#include "facade/facade.h"

#include "platform/net/http_session.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/timer.h"

namespace vantorix {

Facade& Facade::shared() {
  // Initialised exactly once, also under concurrent first calls.
  static platform::NoDestructor<Facade> facade;
  return *facade;
}

// The HTTP library is set up with the facade rather than by the worker's
// first upload, so that a process ending early never exits in the middle of
// that set-up.
Facade::Facade()
    : _transport(platform::HttpSession::shared()),
      _uploadWorker(platform::Clock::current, _transport),
      _sdk(_uploadWorker) {}

void Facade::stopReloginTimersForTesting() {
  for (auto& timer : _reloginTimers) timer->invalidate();
  _reloginTimers.clear();
}

}  // namespace vantorix
