/*
 * Splits the body of an event file at line feeds and parses each piece as JSON. read() walks the
 * body once and hands every line to parseLine(), whose returned text decides whether the line
 * yields an event or a damage entry. Both kinds of entry carry bodyOffset() plus the line's
 * position in the body, so they can be matched up by place.
 */
#include "game_event_reader.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorix::evt {
std::string GameEventReader::parseLine(std::string_view line, GameEvent& event) {
  if (line.empty()) return "empty line";
  auto json = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return "line is not valid JSON";
  if (!json.is_object()) return "line is not a JSON object";
  auto text = json.find("a");
  auto name = json.find("e");
  auto time = json.find("t");
  if (text == json.end() || !text->is_string()) return "line has no text \"a\"";
  if (name == json.end() || !name->is_string()) return "line has no name \"e\"";
  if (time == json.end() || !time->is_number_integer()) return "line has no integer time \"t\"";
  // The parser stores non-negative integers as unsigned, so 9223372036854775808 passes the integer
  // test above, yet would turn negative when read as int64_t below.
  if (time->is_number_unsigned() && time->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
    return "line has a time out of range";
  }
  event.text = text->get<std::string>();
  event.name = name->get<std::string>();
  event.time = time->get<std::int64_t>();
  return {};
}

GameEventList GameEventReader::read(const EventFile& file) {
  GameEventList list;
  auto body = file.body();
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const std::uint64_t base = file.bodyOffset();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    bool terminated = end != std::string_view::npos;
    if (!terminated) end = text.size();
    GameEvent event;
    event.offset = base + pos;
    std::string problem = parseLine(text.substr(pos, end - pos), event);
    if (problem.empty()) {
      list.events.push_back(std::move(event));
      if (!terminated) {
        // The event itself is whole; only its line feed is missing.
        list.damages.push_back({base + pos, "last line has no line feed"});
      }
    } else {
      if (!terminated) problem += " (last line, no line feed: cut short?)";
      list.damages.push_back({base + pos, std::move(problem)});
    }
    // A last line without a line feed sets pos to text.size(), which ends the loop.
    pos = terminated ? end + 1 : end;
  }
  return list;
}

}  // namespace vantorix::evt
