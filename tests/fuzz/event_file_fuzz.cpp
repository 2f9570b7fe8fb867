// vantorix-evt's decoders on arbitrary bytes: the file kind, both readers, the
// checker, the printers and the heatmap. Beyond not crashing: offsets stay in
// the file and in order, the checker agrees with the readers, a sound input
// file is exactly its records, and every JSON line printed is JSON.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "event_file.h"
#include "event_file_checker.h"
#include "event_printer.h"
#include "fuzz_check.h"
#include "game_event_reader.h"
#include "heatmap.h"
#include "input_event_reader.h"

using namespace vantorix::evt;

namespace {

// Each line is parsed on its own, so a blank line fails as well. Empty output has no lines and
// passes.
void checkJsonLines(const std::string& printed) {
  std::istringstream lines(printed);
  std::string line;
  while (std::getline(lines, line)) {
    FUZZ_CHECK(nlohmann::json::accept(line), "the decoder printed a line that is not JSON");
  }
}

// Serves both list types, as it needs only their events and damages. Events must start at or after
// bodyOffset, while a damage may lie anywhere in the file, the header included.
template <typename List>
void checkOffsets(const List& list, std::size_t size, std::size_t bodyOffset) {
  std::uint64_t previous = 0;
  bool first = true;
  for (const auto& event : list.events) {
    FUZZ_CHECK(event.offset >= bodyOffset && event.offset < size, "an event offset lies outside the body");
    // Strictly greater, so two events at one offset fail too. The first event has no predecessor
    // to be compared with.
    FUZZ_CHECK(first || event.offset > previous, "event offsets are not increasing");
    previous = event.offset;
    first = false;
  }
  for (const auto& damage : list.damages) {
    FUZZ_CHECK(damage.offset < size, "a damage offset lies outside the file");
    FUZZ_CHECK(!damage.message.empty(), "a damage has no message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The last byte, when there is one, sizes the heatmap; the rest is the file.
  int side = size > 0 ? 1 + data[size - 1] % 48 : 16;
  const EventFile file(std::vector<std::uint8_t>(data, data + size));
  const CheckReport report = EventFileChecker::check(file);
  (void)EventFileChecker::summary(report);
  FUZZ_CHECK(report.kind == file.kind(), "the checker reports another kind");
  // Reads as an implication: if the kind is unknown, the report must not be ok. Known kinds pass
  // here whatever the report says.
  FUZZ_CHECK(file.kind() != EventFileKind::unknown || !report.ok(), "an unknown file passed the check");

  std::ostringstream json, csv;
  switch (file.kind()) {
    case EventFileKind::game: {
      const GameEventList list = GameEventReader::read(file);
      checkOffsets(list, size, EventFile::gameHeaderSize);
      FUZZ_CHECK(report.eventCount == list.events.size(), "checker and reader count differently");
      FUZZ_CHECK(report.damages == list.damages, "checker and reader see different damage");
      EventPrinter::writeJsonLines(list, json);
      EventPrinter::writeCsv(list, csv);
      break;
    }
    case EventFileKind::input: {
      const InputEventList list = InputEventReader::read(file);
      checkOffsets(list, size, EventFile::inputHeaderSize);
      // A record's length comes from its own count, so after damage there is no reliable start for
      // a next record.
      FUZZ_CHECK(list.damages.size() <= 1, "the input walk went on past damage");
      FUZZ_CHECK(report.eventCount == list.events.size(), "checker and reader count differently");
      // The offset at which the next record must start. It begins after the header and grows by
      // each record's size: four bytes of time plus four per word, so a record of four words moves
      // it by 20.
      std::uint64_t covered = EventFile::inputHeaderSize;
      for (const auto& event : list.events) {
        FUZZ_CHECK(event.offset == covered, "a record does not start where the last one ended");
        FUZZ_CHECK(!event.words.empty() && event.words[0] == std::int32_t(event.words.size()),
                   "a record's words disagree with its word count");
        covered += 4 * (1 + event.words.size());
      }
      // Holds in both directions: bytes left over after the last record must make the report fail,
      // and records that fill the file exactly must make it pass.
      FUZZ_CHECK(report.ok() == (covered == size), "a sound input file is not exactly its records");
      EventPrinter::writeJsonLines(list, json);
      EventPrinter::writeCsv(list, csv);
      // side lies between 1 and 48, so the canvas is never empty and stays small enough to draw on
      // each run. The extra 3 makes width and height differ, so swapped values would be noticed.
      const auto [width, height] = Heatmap::canvasSize(list, side, side + 3);
      FUZZ_CHECK(width == side && height == side + 3, "the heatmap ignored the size it was given");
      (void)Heatmap::draw(list, width, height);
      (void)Heatmap::canvasSize(list, std::nullopt, std::nullopt);
      break;
    }
    // No reader runs for this kind, so the JSON text stays empty and the line check at the end has
    // nothing to parse.
    case EventFileKind::unknown:
      FUZZ_CHECK(!file.headerProblem().empty(), "an unknown file has no header problem");
      FUZZ_CHECK(file.body().empty(), "an unknown file has a body");
      break;
  }
  checkJsonLines(json.str());
  return 0;
}
