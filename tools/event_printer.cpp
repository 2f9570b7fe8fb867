/*
 * Turns decoded event lists into text, one line per event, in two output formats. Game events have
 * the same fields every time, whereas input events are switched on their kind to choose which
 * fields to write. JSON leaves out fields that do not apply; CSV keeps their columns empty so that
 * rows line up with the header. The damages of a list are not written here.
 */
#include "event_printer.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorix::evt {
namespace {

void writeJson(const nlohmann::ordered_json& object, std::ostream& out) {
  // An indent of -1 keeps the object on one line, which JSON lines need. Bytes that are not valid
  // UTF-8 become a replacement character instead of making dump throw.
  out << object.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace) << '\n';
}

/// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    // A quote inside the field is doubled, so a"b comes out as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string wordsText(const std::vector<std::int32_t>& words) {
  std::string text;
  for (auto word : words) {
    if (!text.empty()) text += ' ';
    text += std::to_string(word);
  }
  return text;
}

}  // namespace

void EventPrinter::writeJsonLines(const GameEventList& list, std::ostream& out) {
  for (const auto& event : list.events) {
    writeJson({{"a", event.text}, {"e", event.name}, {"t", event.time}, {"offset", event.offset}}, out);
  }
}

void EventPrinter::writeJsonLines(const InputEventList& list, std::ostream& out) {
  for (const auto& event : list.events) {
    nlohmann::ordered_json object{{"t", event.time}, {"kind", inputEventKindName(event.kind)}};
    switch (event.kind) {
      case InputEventKind::moved:
        object["marker"] = event.marker;
        object["x"] = event.x;
        object["y"] = event.y;
        object["landscape"] = event.landscape;
        break;
      case InputEventKind::ended:
        object["marker"] = event.marker;
        break;
      case InputEventKind::other:
        object["words"] = event.words;
        break;
    }
    object["offset"] = event.offset;
    writeJson(object, out);
  }
}

void EventPrinter::writeCsv(const GameEventList& list, std::ostream& out) {
  out << "a,e,t,offset\n";
  for (const auto& event : list.events) {
    out << csvField(event.text) << ',' << csvField(event.name) << ',' << event.time << ',' << event.offset << '\n';
  }
}

void EventPrinter::writeCsv(const InputEventList& list, std::ostream& out) {
  out << "t,kind,marker,x,y,landscape,offset,words\n";
  for (const auto& event : list.events) {
    out << event.time << ',' << inputEventKindName(event.kind) << ',';
    switch (event.kind) {
      case InputEventKind::moved:
        out << event.marker << ',' << event.x << ',' << event.y << ',' << event.landscape << ',';
        break;
      case InputEventKind::ended:
        // The four commas close the marker column and leave x, y and landscape empty, so offset
        // stays in the seventh column.
        out << event.marker << ",,,,";
        break;
      case InputEventKind::other:
        out << ",,,,";
        break;
    }
    out << event.offset << ',';
    // The words are joined by spaces, so they fit one field without quoting.
    if (event.kind == InputEventKind::other) out << wordsText(event.words);
    out << '\n';
  }
}

}  // namespace vantorix::evt
