#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

SharedValue<OptionalText> _authToken;
SharedValue<std::string> _userId{"no-user-id"};
SharedValue<BoolCallback> _validationCallback;
std::atomic<bool> _validationCallbackSet{false};

SharedValue<OptionalText> _gameEventUrl;
SharedValue<OptionalText> _inputEventUrl;
SharedValue<OptionalText> _gameEventFilename;
SharedValue<OptionalText> _inputEventFilename;
std::atomic<std::int64_t> _recordingStartedAt{-1};
std::atomic<bool> _firstWriteToGameEventFile{true};
std::atomic<bool> _firstWriteToInputEventFile{true};
std::atomic<bool> _hasUpdatedGameEvents{false};
std::atomic<bool> _hasUpdatedInputEvents{false};
std::atomic<std::int64_t> _lastUpdated{0};
std::atomic<std::int32_t> _eventsSinceLastUpdate{0};
std::atomic<bool> _startedEventThread{false};

}  // namespace vantorix
