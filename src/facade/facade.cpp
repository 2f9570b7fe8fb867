#include "facade/facade.h"

#include "platform/net/http_session.h"
#include "platform/runtime/clock.h"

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
      _uploadWorker(platform::Clock::current, _transport, _startedEventThread),
      _admission(
          _transport, _authToken, _validationCallback, _validationCallbackSet,
          [this] { return _sdk.parentViewController(); }, [this] { _sdk.terminate(); }),
      _inputRateLimit(_lastUpdated, _eventsSinceLastUpdate),
      _sdk(*this) {}

}  // namespace vantorix
