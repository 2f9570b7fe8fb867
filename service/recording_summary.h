#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_cursor.h"

namespace vantorix::service {

// What the list of play-tests shows of one received recording, worked out
// once when it arrives (or when the background refresh finds it changed) so
// that no view reads the file.
struct RecordingSummary {
  std::string stream;  // "game" or "input"
  std::uint64_t size = 0;
  // Unix seconds; nothing where the store cannot tell.
  std::optional<std::int64_t> lastUploadAt;
  // Events of a game file, records of an input file.
  std::uint64_t eventCount = 0;
  // Latest minus earliest event time, in milliseconds.
  std::int64_t durationMs = 0;
  // Whether the file is an event file of the stream's own kind.
  bool rightKind = false;
  bool whole = false;
  // The checker's first finding, "offset N: what"; empty for a whole file.
  std::string firstFinding;
  // What the store says of this version of the object (an ETag, or size and
  // time on disk): an unchanged tag is not read again.
  std::string tag;
  // When this summary was made, Unix seconds.
  std::int64_t summarisedAt = 0;

  // Checks the file a piece at a time, so a file of any size is summarised
  // in bounded memory.
  static RecordingSummary of(std::string_view stream, const evt::ReadAt& readAt, std::uint64_t size);
  static RecordingSummary of(std::string_view stream, const std::string& bytes);
};

}  // namespace vantorix::service
