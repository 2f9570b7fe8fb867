#include "facade/kit_variables.h"

namespace vantorix {

KitVariables KitVariables::exported() {
  return {_authToken,
          _userId,
          _validationCallback,
          _validationCallbackSet,
          _gameEventUrl,
          _inputEventUrl,
          _gameEventFilename,
          _inputEventFilename,
          _recordingStartedAt,
          _firstWriteToGameEventFile,
          _firstWriteToInputEventFile,
          _hasUpdatedGameEvents,
          _hasUpdatedInputEvents,
          _lastUpdated,
          _eventsSinceLastUpdate,
          _startedEventThread};
}

KitVariables KitState::variables() {
  return {authToken,
          userId,
          validationCallback,
          validationCallbackSet,
          gameEventUrl,
          inputEventUrl,
          gameEventFilename,
          inputEventFilename,
          recordingStartedAt,
          firstWriteToGameEventFile,
          firstWriteToInputEventFile,
          hasUpdatedGameEvents,
          hasUpdatedInputEvents,
          lastUpdated,
          eventsSinceLastUpdate,
          startedEventThread};
}

KitState::~KitState() {
  // Empty values hold nothing on the heap.
  authToken.set(std::nullopt);
  userId.set(std::string());
  validationCallback.set(BoolCallback());
  gameEventUrl.set(std::nullopt);
  inputEventUrl.set(std::nullopt);
  gameEventFilename.set(std::nullopt);
  inputEventFilename.set(std::nullopt);
}

}  // namespace vantorix
