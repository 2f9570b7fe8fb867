#include "events/event_encoding.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace vantorix {

namespace {

bool needsEscaping(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return true;
  }
  return false;
}

void appendWord(std::string& out, std::uint32_t word) {
  out.push_back(static_cast<char>(word & 0xFF));
  out.push_back(static_cast<char>((word >> 8) & 0xFF));
  out.push_back(static_cast<char>((word >> 16) & 0xFF));
  out.push_back(static_cast<char>((word >> 24) & 0xFF));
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

std::string EventEncoding::gameEventLineStart(std::string_view text, std::string_view name) {
  std::string line;
  line.reserve(text.size() + name.size() + 32);
  line.append("{\"a\": \"");
  appendEscaped(line, text);
  line.append("\", \"e\": \"");
  appendEscaped(line, name);
  line.append("\", \"t\": ");
  return line;
}

void EventEncoding::finishGameEventLine(std::string& line, std::int32_t time) {
  char digits[12];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, time);
  line.append(digits, end);
  line.append("}\n");
}

std::string EventEncoding::gameEventLine(std::string_view text, std::string_view name,
                                         std::int32_t time) {
  std::string line = gameEventLineStart(text, name);
  finishGameEventLine(line, time);
  return line;
}

std::string EventEncoding::inputEventRecord(std::int32_t time,
                                            const std::vector<std::int32_t>& values) {
  std::string record;
  record.reserve(4 * (1 + values.size()));
  appendWord(record, static_cast<std::uint32_t>(time));
  // A record without its word count could not be stepped over by a reader:
  // an empty list is recorded as if its first value were 0.
  if (values.empty()) appendWord(record, 1u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Unsigned, so that the largest first value wraps instead of overflowing.
    std::uint32_t word = static_cast<std::uint32_t>(values[i]);
    appendWord(record, i == 0 ? word + 1u : word);
  }
  return record;
}

std::int32_t EventEncoding::eventTime(std::int64_t nowMilliseconds, std::int64_t recordingStart) {
  auto difference = static_cast<std::uint64_t>(nowMilliseconds) - static_cast<std::uint64_t>(recordingStart);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(difference));
}

}  // namespace vantorix
