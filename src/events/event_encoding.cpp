#include "events/event_encoding.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

namespace vantorix {

namespace {

// The bytes a JSON string cannot hold as they are: control characters, quote,
// backslash, and everything outside ASCII. A table look-up per byte keeps
// the scan of every event's texts short.
constexpr std::array<bool, 256> escapedBytes = [] {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 256; ++c) escaped[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return escaped;
}();

bool needsEscaping(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return escapedBytes[c]; });
}

// Stores `word` little-endian at `out`.
void putWord(char* out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

void appendEscaped(std::string& out, std::string_view text) {
  if (!needsEscaping(text)) {
    out.append(text);
    return;
  }
  // The JSON library's ASCII-only serialisation does exactly this escaping.
  const std::string quoted = nlohmann::json(std::string(text))
                                 .dump(-1, ' ', /*ensure_ascii=*/true,
                                       nlohmann::json::error_handler_t::replace);
  out.append(quoted, 1, quoted.size() - 2);
}

}  // namespace

void EventEncoding::startGameEventLine(std::string& line, std::string_view text,
                                       std::string_view name) {
  line.clear();
  line.reserve(text.size() + name.size() + 32);
  line.append("{\"a\": \"");
  appendEscaped(line, text);
  line.append("\", \"e\": \"");
  appendEscaped(line, name);
  line.append("\", \"t\": ");
}

void EventEncoding::finishGameEventLine(std::string& line, std::int32_t time) {
  // At most 11 characters for the time, then the end of the line.
  char end[13];
  char* last = std::to_chars(end, end + 11, time).ptr;
  *last++ = '}';
  *last++ = '\n';
  line.append(end, last);
}

std::string EventEncoding::gameEventLine(std::string_view text, std::string_view name,
                                         std::int32_t time) {
  std::string line;
  startGameEventLine(line, text, name);
  finishGameEventLine(line, time);
  return line;
}

std::string EventEncoding::inputEventRecord(std::int32_t time,
                                            const std::vector<std::int32_t>& values) {
  std::string record;
  writeInputEventRecord(record, time, values);
  return record;
}

void EventEncoding::writeInputEventRecord(std::string& record, std::int32_t time,
                                          const std::vector<std::int32_t>& values) {
  // A record without its word count could not be stepped over by a reader:
  // an empty list is recorded as if its first value were 0.
  record.resize(4 * (1 + std::max<std::size_t>(values.size(), 1)));
  char* out = record.data();
  putWord(out, static_cast<std::uint32_t>(time));
  if (values.empty()) putWord(out + 4, 1u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Unsigned, so that the largest first value wraps instead of overflowing.
    std::uint32_t word = static_cast<std::uint32_t>(values[i]);
    putWord(out + 4 * (1 + i), i == 0 ? word + 1u : word);
  }
}

}  // namespace vantorix
