#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "event_damage.h"
#include "event_file.h"

namespace vantorix::evt {

/// One line of a game event file: the event text ("a"), its name ("e") and
/// its time in milliseconds since the recording start ("t").
struct GameEvent {
  std::uint64_t offset = 0;
  std::string text;
  std::string name;
  std::int64_t time = 0;

  bool operator==(const GameEvent&) const = default;
};

struct GameEventList {
  std::vector<GameEvent> events;
  std::vector<EventDamage> damages;
};

/// Reads the lines of a game event file. Every line is read on its own as a
/// JSON object holding a string "a", a string "e" and an integer "t". Files
/// written before the texts were escaped can hold lines that are not JSON (a
/// quote or backslash in a text) or events split over two lines (a line feed
/// in a text); such lines are reported as damaged at their offset and reading
/// goes on with the next line.
class GameEventReader {
 public:
  /// `file` must be a game event file.
  static GameEventList read(const EventFile& file);
  /// Fills `event` from one line (without its line feed); returns what is
  /// wrong with it, or an empty text.
  static std::string parseLine(std::string_view line, GameEvent& event);
};

}  // namespace vantorix::evt
