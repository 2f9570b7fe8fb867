/*
 * Binds a kit to its state, either the exported variables or a KitState's own members, so that the
 * facade's constructor can hand the same set of references to its streams, worker and admission
 * flow.
 */
#include "facade/kit_variables.h"

namespace vantorix {

KitVariables KitVariables::exported() {
  // Initialisers go by position, in the order KitVariables declares its references: two of one
  // type swapped, such as the game and input addresses, would still compile.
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

// Each SharedValue member is cleared by name, so a new one needs its own line here; the atomics
// need none.
KitState::~KitState() {
  authToken.clear();
  userId.clear();
  validationCallback.clear();
  gameEventUrl.clear();
  inputEventUrl.clear();
  gameEventFilename.clear();
  inputEventFilename.clear();
}

}  // namespace vantorix
