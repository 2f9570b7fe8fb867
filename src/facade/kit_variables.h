#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

// Where a kit keeps the state a host reads through the exported variables:
// the process's kit is bound to them, a kit a test makes to a KitState of its
// own.
struct KitVariables {
  SharedValue<OptionalText>& authToken;
  SharedValue<std::string>& userId;
  SharedValue<BoolCallback>& validationCallback;
  std::atomic<bool>& validationCallbackSet;
  SharedValue<OptionalText>& gameEventUrl;
  SharedValue<OptionalText>& inputEventUrl;
  SharedValue<OptionalText>& gameEventFilename;
  SharedValue<OptionalText>& inputEventFilename;
  std::atomic<std::int64_t>& recordingStartedAt;
  std::atomic<bool>& firstWriteToGameEventFile;
  std::atomic<bool>& firstWriteToInputEventFile;
  std::atomic<bool>& hasUpdatedGameEvents;
  std::atomic<bool>& hasUpdatedInputEvents;
  std::atomic<std::int64_t>& lastUpdated;
  std::atomic<std::int32_t>& eventsSinceLastUpdate;
  std::atomic<bool>& startedEventThread;

  // The exported variables themselves: for the process's kit alone.
  static KitVariables exported();
};

// A kit's own copies of the exported variables, with their initial values.
struct KitState {
  KitState() = default;
  KitState(const KitState&) = delete;
  KitState& operator=(const KitState&) = delete;
  // A SharedValue never frees what it holds by itself (the exported ones
  // live until the process has gone): these let go of theirs here.
  ~KitState();

  KitVariables variables();

  SharedValue<OptionalText> authToken;
  SharedValue<std::string> userId{"no-user-id"};
  SharedValue<BoolCallback> validationCallback;
  std::atomic<bool> validationCallbackSet{false};
  SharedValue<OptionalText> gameEventUrl;
  SharedValue<OptionalText> inputEventUrl;
  SharedValue<OptionalText> gameEventFilename;
  SharedValue<OptionalText> inputEventFilename;
  std::atomic<std::int64_t> recordingStartedAt{-1};
  std::atomic<bool> firstWriteToGameEventFile{true};
  std::atomic<bool> firstWriteToInputEventFile{true};
  std::atomic<bool> hasUpdatedGameEvents{false};
  std::atomic<bool> hasUpdatedInputEvents{false};
  std::atomic<std::int64_t> lastUpdated{0};
  std::atomic<std::int32_t> eventsSinceLastUpdate{0};
  std::atomic<bool> startedEventThread{false};
};

}  // namespace vantorix
