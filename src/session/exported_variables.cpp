#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

SharedValue<OptionalText>& _authToken = *new SharedValue<OptionalText>();
SharedValue<std::string>& _userId = *new SharedValue<std::string>("no-user-id");
SharedValue<BoolCallback>& _validationCallback = *new SharedValue<BoolCallback>();
std::atomic<bool> _validationCallbackSet{false};

SharedValue<OptionalText>& _gameEventUrl = *new SharedValue<OptionalText>();
SharedValue<OptionalText>& _inputEventUrl = *new SharedValue<OptionalText>();
SharedValue<OptionalText>& _gameEventFilename = *new SharedValue<OptionalText>();
SharedValue<OptionalText>& _inputEventFilename = *new SharedValue<OptionalText>();
std::atomic<std::int64_t> _recordingStartedAt{-1};
std::atomic<bool> _firstWriteToGameEventFile{true};
std::atomic<bool> _firstWriteToInputEventFile{true};
std::atomic<bool> _hasUpdatedGameEvents{false};
std::atomic<bool> _hasUpdatedInputEvents{false};
std::atomic<std::int64_t> _lastUpdated{0};
std::atomic<std::int32_t> _eventsSinceLastUpdate{0};
std::atomic<bool> _startedEventThread{false};

}  // namespace vantorix
