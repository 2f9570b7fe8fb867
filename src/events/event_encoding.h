#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix {

// The bytes of the two event files: their headers, a game event line and an
// input event record.
class EventEncoding {
 public:
  // "GEV", line feed, version "1", line feed.
  static constexpr std::string_view gameEventHeader{"GEV\n1\n", 6};
  // "INP" and the version byte 2.
  static constexpr std::string_view inputEventHeader{"INP\x02", 4};

  // {"a": "<text>", "e": "<name>", "t": <time>} and a line feed. The texts
  // go in as the insides of JSON strings: quote, backslash and control
  // characters escaped, everything outside ASCII as \uXXXX (invalid UTF-8 as
  // U+FFFD), so the line stays one line of ASCII; plain text goes in as it is.
  static std::string gameEventLine(std::string_view text, std::string_view name, std::int32_t time);
  // The same in two steps, so that a writer can escape the texts before it
  // knows the time: `line` replaced by everything up to the time, then the
  // time and the end added. A writer that keeps its line from one event to
  // the next reuses its memory.
  static void startGameEventLine(std::string& line, std::string_view text, std::string_view name);
  static void finishGameEventLine(std::string& line, std::int32_t time);

  // Little-endian 32-bit words: the time, then the values in order with the
  // first one plus one (the word count of what follows the time).
  static std::string inputEventRecord(std::int32_t time, const std::vector<std::int32_t>& values);
  // The same into `record`, replacing what it held.
  static void writeInputEventRecord(std::string& record, std::int32_t time,
                                    const std::vector<std::int32_t>& values);

  // Milliseconds since the recording start, kept to their low 32 bits.
  static std::int32_t eventTime(std::int64_t nowMilliseconds, std::int64_t recordingStart) {
    auto difference = static_cast<std::uint64_t>(nowMilliseconds) - static_cast<std::uint64_t>(recordingStart);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(difference));
  }
};

}  // namespace vantorix
