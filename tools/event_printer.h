#pragma once

#include <ostream>
#include <string>

#include "game_event_reader.h"
#include "input_event_reader.h"

namespace vantorix::evt {

/// Writes decoded events as JSON lines (one object per event) or as CSV with
/// a header row. Game events: a, e, t, offset. Input events: t, kind, marker,
/// x, y, landscape, offset; an ended record has no position, and a record of
/// another kind carries its words after the time instead. A text cell (an
/// event's text or name) that a spreadsheet would run as a formula, one that
/// begins with "=", "+", "-", "@", a tab or a carriage return, is written
/// with a leading "'" and quoted; numbers are written as they are.
class EventPrinter {
 public:
  static const char* const gameCsvHeader;
  static const char* const inputCsvHeader;
  /// One CSV line, with its line feed.
  static std::string csvRow(const GameEvent& event);
  static std::string csvRow(const InputEvent& event);

  static void writeJsonLines(const GameEventList& list, std::ostream& out);
  static void writeJsonLines(const InputEventList& list, std::ostream& out);
  static void writeCsv(const GameEventList& list, std::ostream& out);
  static void writeCsv(const InputEventList& list, std::ostream& out);
};

}  // namespace vantorix::evt
