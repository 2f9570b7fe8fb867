#include "facade/facade.h"

#include "events/event_encoding.h"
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
      _gameStream("game", _gameEventUrl, _gameEventFilename, _firstWriteToGameEventFile, _hasUpdatedGameEvents,
                  _recordingStartedAt, EventEncoding::gameEventHeader, "SDK > gameEvents not configured"),
      _inputStream("input", _inputEventUrl, _inputEventFilename, _firstWriteToInputEventFile, _hasUpdatedInputEvents,
                   _recordingStartedAt, EventEncoding::inputEventHeader, "SDK > inputEvents not configured"),
      _uploadWorker(platform::Clock::current, _transport, _startedEventThread, _gameStream, _inputStream),
      _validation(_transport),
      _admission(
          _validation, _authToken, _validationCallback, _validationCallbackSet,
          [this] { return _sdk.parentViewController(); }, [this] { _sdk.terminate(); }),
      _inputRateLimit(_lastUpdated, _eventsSinceLastUpdate),
      _sdk(*this) {}

}  // namespace vantorix
