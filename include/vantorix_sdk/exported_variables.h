#pragma once

// The kit's process-wide state. The host may read these; the kit's subsystems
// share state through them. Flags and numbers are atomics and texts are
// whole-value holders, so any thread may read them. All of them hold their
// initial values before any code runs, also a host's static initialisers, and
// the holders are never destroyed: the kit's threads may still read them while
// the process exits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vantorix_sdk/export.h"
#include "vantorix_sdk/shared_value.h"

// Exported from the shared library, like the facade.
#pragma GCC visibility push(default)

namespace vantorix {

using BoolCallback = std::function<void(bool)>;
using OptionalText = std::optional<std::string>;

// The launch token in force (absent, or UTF-8 text of at least 48 UTF-16 code
// units without control characters) and the player identifier cut from it.
extern SharedValue<OptionalText> _authToken;
extern SharedValue<std::string> _userId;

// The admission callback last given to validate(), and whether validate() was
// ever called.
extern SharedValue<BoolCallback> _validationCallback;
extern std::atomic<bool> _validationCallbackSet;

// Recording state: upload addresses, file names (without directory) and the
// recording start in milliseconds since the Unix epoch (negative: none).
extern SharedValue<OptionalText> _gameEventUrl;
extern SharedValue<OptionalText> _inputEventUrl;
extern SharedValue<OptionalText> _gameEventFilename;
extern SharedValue<OptionalText> _inputEventFilename;
extern std::atomic<std::int64_t> _recordingStartedAt;
extern std::atomic<bool> _firstWriteToGameEventFile;
extern std::atomic<bool> _firstWriteToInputEventFile;
extern std::atomic<bool> _hasUpdatedGameEvents;
extern std::atomic<bool> _hasUpdatedInputEvents;
extern std::atomic<std::int64_t> _lastUpdated;
extern std::atomic<std::int32_t> _eventsSinceLastUpdate;
extern std::atomic<bool> _startedEventThread;

}  // namespace vantorix

#pragma GCC visibility pop
