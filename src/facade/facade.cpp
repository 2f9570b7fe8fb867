#include "facade/facade.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "events/event_encoding.h"
#include "platform/net/http_session.h"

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
    : Facade({.platform = platform::Platform::process(), .transport = platform::HttpSession::shared()}, nullptr) {}

Facade::Facade(Parts parts) : Facade(parts, std::make_unique<KitState>()) {}

Facade::Facade(Parts parts, std::unique_ptr<KitState> ownState)
    : _ownState(std::move(ownState)),
      _variables(_ownState ? _ownState->variables() : KitVariables::exported()),
      _platform(parts.platform),
      _transport(parts.transport),
      _outbox(_platform),
      _gameStream(_platform, _outbox, "game", _variables.gameEventUrl, _variables.gameEventFilename,
                  _variables.firstWriteToGameEventFile, _variables.hasUpdatedGameEvents,
                  _variables.recordingStartedAt, EventEncoding::gameEventHeader, "SDK > gameEvents not configured"),
      _inputStream(_platform, _outbox, "input", _variables.inputEventUrl, _variables.inputEventFilename,
                   _variables.firstWriteToInputEventFile, _variables.hasUpdatedInputEvents,
                   _variables.recordingStartedAt, EventEncoding::inputEventHeader, "SDK > inputEvents not configured"),
      _uploadWorker(_platform, _transport, _variables.startedEventThread, _outbox, _gameStream, _inputStream),
      _validation(_platform, _transport),
      _admission(
          _platform, _validation, _variables.authToken, _variables.validationCallback, _variables.validationCallbackSet,
          [this] { return _sdk.parentViewController(); }, [this] { _sdk.terminate(); }),
      _inputRateLimit(_variables.lastUpdated, _variables.eventsSinceLastUpdate),
      _sdk(*this) {}

void Facade::setLogSink(platform::Log::Sink sink, bool alsoToStandardError) {
  std::lock_guard lock(_logSinkMutex);
  platform::Log& log = _platform.log();
  if (_logSinkToken >= 0) log.removeSink(_logSinkToken);
  _logSinkToken = sink ? log.addSink(std::move(sink)) : -1;
  log.setStandardErrorEnabled(alsoToStandardError);
}

void Facade::shutDown() {
  // The deliveries go through the worker: they end first.
  _outbox.stop();
  _uploadWorker.stop();
  _admission.stop();
  _sdk.setOverlayView(nullptr);
  _sdk.setParentViewController(nullptr);
  _sdk.setAuthToken(std::nullopt);
  EventStream::endRecording(_gameStream, _inputStream);
  _variables.lastUpdated = 0;
  _variables.eventsSinceLastUpdate = 0;

  platform::Bundle& bundle = _platform.bundle();
  bundle.setInfo(nlohmann::json::object());
  bundle.setUrlScheme(std::nullopt);
  bundle.setServiceBaseUrl(std::nullopt);
  _platform.documents().setDirectory(std::nullopt);
  _platform.application().clear();
  _platform.runLoop().clear();
}

Facade::~Facade() {
  // The deliveries go through the worker: they end first.
  _outbox.stop();
  _uploadWorker.stop();
  // An answer runs the admission flow's code; one that found no thread of
  // its own waits on the main loop.
  while (!_validation.waitForAnswers(std::chrono::milliseconds(10))) _platform.runLoop().runUntilIdle();
}

}  // namespace vantorix
