/*
 * Defines the session state shared across the kit as namespace-level variables, in SharedValue or
 * std::atomic. constinit makes the compiler reject any initialiser that is not constant, so static
 * constructors in other files can already rely on these starting values.
 */
#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

constinit SharedValue<OptionalText> _authToken;
constinit SharedValue<std::string> _userId("no-user-id");
constinit SharedValue<BoolCallback> _validationCallback;
constinit std::atomic<bool> _validationCallbackSet{false};

constinit SharedValue<OptionalText> _gameEventUrl;
constinit SharedValue<OptionalText> _inputEventUrl;
constinit SharedValue<OptionalText> _gameEventFilename;
constinit SharedValue<OptionalText> _inputEventFilename;
// Starts below zero, so it differs from the 0 that LaunchUrl::recordingStart() gives for a missing
// number.
constinit std::atomic<std::int64_t> _recordingStartedAt{-1};
constinit std::atomic<bool> _firstWriteToGameEventFile{true};
constinit std::atomic<bool> _firstWriteToInputEventFile{true};
constinit std::atomic<bool> _hasUpdatedGameEvents{false};
constinit std::atomic<bool> _hasUpdatedInputEvents{false};
constinit std::atomic<std::int64_t> _lastUpdated{0};
constinit std::atomic<std::int32_t> _eventsSinceLastUpdate{0};
constinit std::atomic<bool> _startedEventThread{false};

}  // namespace vantorix
