#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "event_damage.h"
#include "event_file.h"

namespace vantorix::evt {

struct CheckReport {
  EventFileKind kind = EventFileKind::unknown;
  std::uint64_t eventCount = 0;
  /// Latest minus earliest event time, in milliseconds; 0 with fewer than two events.
  std::int64_t durationMs = 0;
  /// The earliest and latest event time; nothing without events.
  std::optional<std::int64_t> earliestMs;
  std::optional<std::int64_t> latestMs;
  /// Every place that breaks the format, in file order; empty for a sound file.
  std::vector<EventDamage> damages;
  /// Damages found beyond those kept in `damages`, where their number is bounded.
  std::uint64_t moreDamages = 0;

  bool ok() const { return damages.empty() && moreDamages == 0; }
};

/// Checks an event file against its format: a known header, then for a game
/// event file one readable event per line, for an input event file records
/// that follow one another exactly up to the end of the file.
class EventFileChecker {
 public:
  static CheckReport check(const EventFile& file);
  /// One line: kind, number of events, duration and whether the file is sound.
  static std::string summary(const CheckReport& report);
};

}  // namespace vantorix::evt
