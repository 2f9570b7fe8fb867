#pragma once

#include <ostream>

#include "game_event_reader.h"
#include "input_event_reader.h"

namespace vantorix::evt {

/// Writes decoded events as JSON lines (one object per event) or as CSV with
/// a header row. Game events: a, e, t, offset. Input events: t, kind, marker,
/// x, y, landscape, offset; an ended record has no position, and a record of
/// another kind carries its words after the time instead.
class EventPrinter {
 public:
  static void writeJsonLines(const GameEventList& list, std::ostream& out);
  static void writeJsonLines(const InputEventList& list, std::ostream& out);
  static void writeCsv(const GameEventList& list, std::ostream& out);
  static void writeCsv(const InputEventList& list, std::ostream& out);
};

}  // namespace vantorix::evt
