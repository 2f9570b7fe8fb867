#pragma once

#include <cstdint>
#include <vector>

#include "event_damage.h"
#include "event_file.h"

namespace vantorix::evt {

enum class InputEventKind { moved, ended, other };

/// The text used for a kind in output ("moved", "ended", "other").
const char* inputEventKindName(InputEventKind kind);

/// One record of an input event file. `words` holds every word after the
/// time, the word count first. `marker`, `x`, `y` and `landscape` are read
/// from a touch moved record; an ended record has only `marker`.
struct InputEvent {
  std::uint64_t offset = 0;
  std::int32_t time = 0;
  InputEventKind kind = InputEventKind::other;
  std::vector<std::int32_t> words;
  std::int32_t marker = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t landscape = 0;

  bool operator==(const InputEvent&) const = default;
};

struct InputEventList {
  std::vector<InputEvent> events;
  /// At most one entry: the file has no index, so the walk stops at the first
  /// record whose word count is unusable or that runs past the end.
  std::vector<EventDamage> damages;
};

/// Walks the records of an input event file. Each record is little-endian
/// 32-bit words: the time, then the word count c, then c − 1 further words,
/// 4 × (1 + c) bytes in all. A touch moved record is [t, 7, 0, 6, marker, x,
/// y, landscape], a touch ended record [t, 4, 0, 7, marker]; any other record
/// is kept as "other" with its words.
class InputEventReader {
 public:
  /// `file` must be an input event file.
  static InputEventList read(const EventFile& file);
  /// Sets the kind (and marker, position) of a record from its words.
  static void classify(InputEvent& event);
};

}  // namespace vantorix::evt
