/*
 * Turns decoded events into text, one line per event, as JSON or CSV. The CSV writers put out the
 * header and then csvRow() for each event, so header and row must keep the same column order. Text
 * taken from a game passes through csvTextField(), which guards against formulas and leaves
 * ordinary quoting to csvField().
 */
#include "event_printer.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorix::evt {
namespace {

// An indent of -1 keeps the object on one line, which JSON lines need. Text that is not valid
// UTF-8 gets replacement characters; the library's default handler would throw instead and stop
// the output midway.
void writeJson(const nlohmann::ordered_json& object, std::ostream& out) {
  out << object.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace) << '\n';
}

/// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    // A quote inside a quoted field is doubled: say "hi" becomes "say ""hi""".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

/// A text cell from a game (an event's text or name). A spreadsheet runs a
/// cell that begins with one of these as a formula, so such a cell is written
/// after a "'", which keeps it text, and quoted.
std::string csvTextField(std::string_view value) {
  // Only the first character matters: a-b stays as it is, while =1+1 is written as "'=1+1".
  if (value.empty() || std::string_view("=+-@\t\r").find(value.front()) == std::string_view::npos) {
    return csvField(value);
  }
  std::string quoted = "\"'";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Words are parted by spaces, so the list fits one CSV cell without quotes: 3, -7 and 12 give 3 -7
// 12.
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
    // Keys that do not apply to a kind are left out here, whereas CSV keeps their columns empty.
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

const char* const EventPrinter::gameCsvHeader = "a,e,t,offset\n";
const char* const EventPrinter::inputCsvHeader = "t,kind,marker,x,y,landscape,offset,words\n";

std::string EventPrinter::csvRow(const GameEvent& event) {
  return csvTextField(event.text) + ',' + csvTextField(event.name) + ',' + std::to_string(event.time) + ',' +
         std::to_string(event.offset) + '\n';
}

std::string EventPrinter::csvRow(const InputEvent& event) {
  std::string row = std::to_string(event.time) + ',' + inputEventKindName(event.kind) + ',';
  switch (event.kind) {
    case InputEventKind::moved:
      row += std::to_string(event.marker) + ',' + std::to_string(event.x) + ',' + std::to_string(event.y) + ',' +
             std::to_string(event.landscape) + ',';
      break;
    case InputEventKind::ended:
      // The commas stand for empty x, y and landscape cells and lead on to the offset: marker 3 at
      // offset 40 gives 3,,,,40, from the marker on.
      row += std::to_string(event.marker) + ",,,,";
      break;
    case InputEventKind::other:
      row += ",,,,";
      break;
  }
  // The comma after the offset is written for every kind, so each row has all eight columns even
  // when words is empty.
  row += std::to_string(event.offset) + ',';
  if (event.kind == InputEventKind::other) row += wordsText(event.words);
  return row + '\n';
}

void EventPrinter::writeCsv(const GameEventList& list, std::ostream& out) {
  out << gameCsvHeader;
  for (const auto& event : list.events) out << csvRow(event);
}

void EventPrinter::writeCsv(const InputEventList& list, std::ostream& out) {
  out << inputCsvHeader;
  for (const auto& event : list.events) out << csvRow(event);
}

}  // namespace vantorix::evt
