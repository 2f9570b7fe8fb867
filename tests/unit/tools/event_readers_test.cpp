/*
 * Builds event files in memory and checks how the header decides their kind, how the input and
 * game readers return records and list damage by byte offset, and how the checker sums both up.
 * Bytes go into EventFile, then into a reader or the checker. The last test feeds bytes through
 * EventCursor in small reads and compares the results with the whole-file readers, so a change to
 * what counts as an event or as damage has to reach both ways of reading.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_cursor.h"
#include "event_file.h"
#include "event_file_checker.h"
#include "game_event_reader.h"
#include "input_event_reader.h"

namespace vantorix::evt {
namespace {

using ::testing::HasSubstr;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Writes the low byte first, so 1500 becomes DC 05 00 00. The cast to unsigned comes before the
// shifts so that a negative word keeps its two's complement bytes: -5 becomes FB FF FF FF.
void appendWord(std::vector<std::uint8_t>& bytes, std::int32_t word) {
  auto value = static_cast<std::uint32_t>(word);
  for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}

/// An input event file: the header, then each record as its words (time first).
std::vector<std::uint8_t> inputFile(const std::vector<std::vector<std::int32_t>>& records) {
  std::vector<std::uint8_t> bytes{0x49, 0x4E, 0x50, 0x02};
  for (const auto& record : records) {
    for (auto word : record) appendWord(bytes, word);
  }
  return bytes;
}

TEST(EventFile, KindIsToldByTheHeader) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    EventFileKind kind;
    std::size_t bodyOffset;
    const char* problem;
  };
  // In the unknown rows the body offset equals the length of the bytes, so nothing is left over to
  // be taken for events. A bare GEV line reports a missing version, while INP without its fourth
  // byte reports an unknown header.
  const std::vector<Case> cases = {
      {bytesOf("GEV\n1\n"), EventFileKind::game, 6, ""},
      {bytesOf("GEV\n1\n{}\n"), EventFileKind::game, 6, ""},
      {{0x49, 0x4E, 0x50, 0x02}, EventFileKind::input, 4, ""},
      {bytesOf("GEV\n2\n"), EventFileKind::unknown, 6, "unknown version"},
      {bytesOf("GEV\n"), EventFileKind::unknown, 4, "unknown version"},
      {{0x49, 0x4E, 0x50, 0x03}, EventFileKind::unknown, 4, "unknown version 3"},
      {{0x49, 0x4E, 0x50}, EventFileKind::unknown, 3, "unknown header"},
      {bytesOf("GE"), EventFileKind::unknown, 2, "unknown header"},
      {bytesOf("\x89PNG\r\n"), EventFileKind::unknown, 6, "unknown header"},
      {{}, EventFileKind::unknown, 0, "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
    EventFile file(c.bytes);
    EXPECT_EQ(file.kind(), c.kind);
    EXPECT_EQ(file.bodyOffset(), c.bodyOffset);
    // HasSubstr with an empty string matches any text, so a sound header needs its own check that
    // no problem is reported.
    if (*c.problem == '\0') {
      EXPECT_EQ(file.headerProblem(), "");
    } else {
      EXPECT_THAT(file.headerProblem(), HasSubstr(c.problem));
    }
  }
}

// The word count covers itself and the words after it but not the time, so a record takes (count +
// 1) * 4 bytes: count 7 gives 32, count 4 gives 20, count 1 gives 8.
TEST(InputEventReader, DecodesEachKindOfRecordAtItsOffset) {
  // Moved [t, 7, 0, 6, marker, x, y, landscape], ended [t, 4, 0, 7, marker],
  // and records of any other shape, walked by their word counts.
  const std::vector<std::vector<std::int32_t>> records = {
      {1500, 7, 0, 6, 3, 32767, 65535, 0},
      {-20, 7, 0, 6, -1, -5, 70000, 1},
      {1600, 4, 0, 7, 3},
      {1700, 1},
      {1800, 3, 9, 9},
      {1900, 7, 1, 6, 0, 0, 0, 0},
      {INT32_MIN, 4, 0, 7, -1},
  };
  auto list = InputEventReader::read(EventFile(inputFile(records)));
  EXPECT_TRUE(list.damages.empty());
  ASSERT_EQ(list.events.size(), records.size());

  struct Expected {
    std::uint64_t offset;
    std::int32_t time;
    InputEventKind kind;
    std::int32_t marker, x, y, landscape;
  };
  // Offsets add up the record sizes: 4 + 32 = 36, 36 + 32 = 68, 68 + 20 = 88. Positions above
  // 65535 or below 0 come through unclipped, and fields a kind does not carry stay 0. The record
  // at 112 is as long as a moved one but has 1 where that has 0, so it is other.
  const Expected expected[] = {
      {4, 1500, InputEventKind::moved, 3, 32767, 65535, 0},
      {36, -20, InputEventKind::moved, -1, -5, 70000, 1},
      {68, 1600, InputEventKind::ended, 3, 0, 0, 0},
      {88, 1700, InputEventKind::other, 0, 0, 0, 0},
      {96, 1800, InputEventKind::other, 0, 0, 0, 0},
      {112, 1900, InputEventKind::other, 0, 0, 0, 0},
      {144, INT32_MIN, InputEventKind::ended, -1, 0, 0, 0},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& event = list.events[i];
    EXPECT_EQ(event.offset, expected[i].offset);
    EXPECT_EQ(event.time, expected[i].time);
    EXPECT_EQ(event.kind, expected[i].kind);
    EXPECT_EQ(event.marker, expected[i].marker);
    EXPECT_EQ(event.x, expected[i].x);
    EXPECT_EQ(event.y, expected[i].y);
    EXPECT_EQ(event.landscape, expected[i].landscape);
    EXPECT_EQ(event.words, std::vector<std::int32_t>(records[i].begin() + 1, records[i].end()));
  }
}

// The way to the next record leads through the count of the current one, so after damage there is
// no sure place to go on from. Reading ends with one damage entry and keeps the events before it.
TEST(InputEventReader, StopsAtTheFirstUnusableRecordAndReportsItsOffset) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;
    const char* message;
  };
  // Built with a header to reuse inputFile, then stripped of those 4 bytes. Of the record's 32
  // bytes 20 are kept, so its count is still readable.
  std::vector<std::uint8_t> cutMoved = inputFile({{2000, 7, 0, 6, 1, 2, 3, 0}});
  cutMoved.erase(cutMoved.begin(), cutMoved.begin() + 4);
  cutMoved.resize(20);
  // The largest count, 2147483647, needs (2147483647 + 1) * 4 = 8589934592 bytes. That does not
  // fit in 32 bits, so the size has to be worked out in a wider type before it is compared with
  // what is left.
  const std::vector<Case> cases = {
      {"moved record cut short", cutMoved, "needs 32 bytes, 20 left"},
      {"time alone", {0xD0, 0x07, 0, 0}, "4 bytes left"},
      {"one stray byte", {0x01}, "1 bytes left"},
      {"word count zero", {0xD0, 0x07, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}, "word count 0"},
      {"negative word count", {0xD0, 0x07, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}, "word count -5"},
      {"huge word count", {0xD0, 0x07, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}, "needs 8589934592 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = inputFile({{1000, 7, 0, 6, 0, 100, 200, 0}});
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    EventFile file(bytes);
    auto list = InputEventReader::read(file);
    ASSERT_EQ(list.events.size(), 1u);
    EXPECT_EQ(list.events[0].x, 100);
    ASSERT_EQ(list.damages.size(), 1u);
    EXPECT_EQ(list.damages[0].offset, 36u);
    EXPECT_THAT(list.damages[0].message, HasSubstr(c.message));

    auto report = EventFileChecker::check(file);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.eventCount, 1u);
    EXPECT_EQ(report.damages, list.damages);
  }
}

// Game lines are found by their line feeds, so a damaged line costs that line alone and reading
// goes on with the next.
TEST(GameEventReader, ReadsEscapedLinesAndSkipsDamagedOnes) {
  const std::string lines[] = {
      R"({"a": "level 1", "e": "start", "t": 1500})" "\n",
      R"({"a": "say \"hi\" \\ \u00e9\nnext", "e": "chat", "t": -250})" "\n",
      R"({"a": "old "quoted" text", "e": "chat", "t": 1600})" "\n",  // written before escaping
      R"({"a": "split)" "\n",                                        // a raw line feed in the text
      R"(here", "e": "chat", "t": 1700})" "\n",
      "\n",
      R"([1, 2, 3])" "\n",
      R"({"a": "no time", "e": "x"})" "\n",
      R"({"a": "x", "e": "y", "t": 1.5})" "\n",
      R"({"e": "end", "a": "", "t": 2147483647, "extra": [1]})" "\n",
      R"({"a": "last", "e": "cut", "t": 1800})",
  };
  std::string text = "GEV\n1\n";
  // Taken before the line is appended, so an entry is where its line begins in the whole file,
  // header included; the first is 6.
  std::vector<std::uint64_t> offsets;
  for (const auto& line : lines) {
    offsets.push_back(text.size());
    text += line;
  }
  auto list = GameEventReader::read(EventFile(bytesOf(text)));

  // Entry 9 shows that the keys may come in another order, that an unknown key is ignored and that
  // an empty text is allowed. Entry 10 yields its event although its missing line feed is also
  // reported as damage.
  const std::vector<GameEvent> events = {
      {offsets[0], "level 1", "start", 1500},
      {offsets[1], "say \"hi\" \\ \xC3\xA9\nnext", "chat", -250},
      {offsets[9], "", "end", 2147483647},
      {offsets[10], "last", "cut", 1800},
  };
  EXPECT_EQ(list.events, events);

  struct Damage {
    std::size_t line;
    const char* message;
  };
  // The numbers index the lines above. The text split by a raw line feed counts twice, as 3 and 4,
  // because neither half is JSON by itself. A time of 1.5 is refused just as a missing one is.
  const Damage damages[] = {
      {2, "not valid JSON"}, {3, "not valid JSON"}, {4, "not valid JSON"}, {5, "empty line"},
      {6, "not a JSON object"}, {7, "integer time"}, {8, "integer time"}, {10, "no line feed"},
  };
  ASSERT_EQ(list.damages.size(), std::size(damages));
  for (std::size_t i = 0; i < std::size(damages); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.damages[i].offset, offsets[damages[i].line]);
    EXPECT_THAT(list.damages[i].message, HasSubstr(damages[i].message));
  }
}

TEST(EventFileChecker, SummarisesSoundAndDamagedFiles) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    const char* summary;
  };
  // Duration is the latest time less the earliest, whatever their order in the file: 2600 - (-400)
  // = 3000. One event therefore lasts 0 ms. An unknown header is itself the one problem of its
  // file.
  const std::vector<Case> cases = {
      {inputFile({{100, 7, 0, 6, 0, 1, 1, 0}, {2600, 4, 0, 7, 0}, {-400, 7, 0, 6, 1, 1, 1, 0}}), true,
       "input event file: 3 events, 3000 ms, ok"},
      {inputFile({}), true, "input event file: 0 events, 0 ms, ok"},
      {bytesOf("GEV\n1\n{\"a\": \"x\", \"e\": \"y\", \"t\": 42}\n"), true, "game event file: 1 event, 0 ms, ok"},
      {bytesOf("GEV\n1\n{\"a\": \"x\", \"e\": \"y\", \"t\": 42}\nbroken\n{\"a\": \"x\", \"e\": \"y\", \"t\": 50}\n"),
       false, "game event file: 2 events, 8 ms, damaged (1 problem)"},
      {bytesOf("hello"), false, "unknown event file: 0 events, 0 ms, damaged (1 problem)"},
  };
  for (const auto& c : cases) {
    auto report = EventFileChecker::check(EventFile(c.bytes));
    EXPECT_EQ(report.ok(), c.ok);
    EXPECT_EQ(EventFileChecker::summary(report), c.summary);
  }
}

// The cursor reads a file a piece at a time; whatever the pieces, it finds
// what the whole-file readers and the checker find.
TEST(EventCursor, FindsWhatTheWholeFileReadersFind) {
  auto words = [](std::vector<std::int32_t> values) {
    std::string bytes;
    for (auto value : values) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i)));
    }
    return bytes;
  };
  const std::string input = std::string("INP\x02", 4) + words({100, 7, 0, 6, 1, 10, 20, 0}) +
                            words({150, 4, 0, 7, 1}) + words({160, 2, 9});
  // The text alone has maxLineBytes characters, so with the braces and keys around it the line is
  // sure to exceed the limit.
  const std::string longLine = "{\"a\": \"" + std::string(EventCursor::maxLineBytes, 'x') + "\", \"e\": \"n\", \"t\": 1}\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"sound game file", "GEV\n1\n{\"a\": \"x\", \"e\": \"y\", \"t\": 9}\n{\"a\": \"\", \"e\": \"z\", \"t\": -3}\n"},
      {"damaged game lines", "GEV\n1\n\n{\"a\": \"x\", \"e\": 1, \"t\": 9}\nnot json\n{\"a\": \"x\", \"e\": \"y\", \"t\": 9}"},
      {"game line cut short", "GEV\n1\n{\"a\": \"x\", \"e\": \"y\", \"t\": 9}\n{\"a\": \"cu"},
      {"sound input file", input},
      {"input record cut short", input + words({170, 7, 0, 6}).substr(0, 11)},
      {"input word count zero", input + words({170, 0})},
      {"unknown header", "GEV\n2\n"},
      {"empty", ""},
  };
  // One byte at a time splits words and lines over several reads, 7 does not line up with the
  // 4-byte words, and 1 MiB takes any of these files in one read.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const ReadAt readAt = [&](std::uint64_t offset, char* data, std::size_t length) {
        // Has to come before the subtraction below, which would wrap round for an offset past the
        // end. A read may return fewer bytes than asked for, so the cursor must go on asking until
        // it has a whole word or line.
        if (offset >= c.bytes.size()) return std::size_t{0};
        length = std::min({length, piece, c.bytes.size() - static_cast<std::size_t>(offset)});
        std::copy_n(c.bytes.data() + offset, length, data);
        return length;
      };
      const EventFile whole(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
      EventCursor cursor(readAt, c.bytes.size());
      ASSERT_EQ(cursor.kind(), whole.kind());
      std::vector<GameEvent> games;
      std::vector<InputEvent> inputs;
      std::vector<EventDamage> damages;
      // Three separate tests rather than a chain, because a last line without its line feed has
      // both an event and a damage entry to collect.
      while (auto step = cursor.next()) {
        if (step->game) games.push_back(*step->game);
        if (step->input) inputs.push_back(*step->input);
        if (step->damage) damages.push_back(*step->damage);
      }
      if (whole.kind() == EventFileKind::game) {
        auto list = GameEventReader::read(whole);
        EXPECT_EQ(games, list.events);
        EXPECT_EQ(damages, list.damages);
      } else if (whole.kind() == EventFileKind::input) {
        auto list = InputEventReader::read(whole);
        EXPECT_EQ(inputs, list.events);
        EXPECT_EQ(damages, list.damages);
      }
      const auto expected = EventFileChecker::check(whole);
      const auto report = EventCursor::check(readAt, c.bytes.size());
      EXPECT_EQ(report.eventCount, expected.eventCount);
      EXPECT_EQ(report.durationMs, expected.durationMs);
      EXPECT_EQ(report.earliestMs, expected.earliestMs);
      EXPECT_EQ(report.latestMs, expected.latestMs);
      EXPECT_EQ(report.damages, expected.damages);
      EXPECT_EQ(EventFileChecker::summary(report), EventFileChecker::summary(expected));
    }
  }
  // A line too long to hold is damaged and skipped; the next is read.
  const std::string bytes = "GEV\n1\n" + longLine + "{\"a\": \"x\", \"e\": \"y\", \"t\": 9}\n";
  EventCursor cursor(
      [&](std::uint64_t offset, char* data, std::size_t length) {
        length = std::min<std::size_t>(length, bytes.size() - offset);
        std::copy_n(bytes.data() + offset, length, data);
        return length;
      },
      bytes.size());
  auto first = cursor.next();
  ASSERT_TRUE(first && first->damage);
  EXPECT_EQ(first->damage->message, "line longer than 1 MiB");
  auto second = cursor.next();
  ASSERT_TRUE(second && second->game);
  EXPECT_EQ(second->game->name, "y");
  EXPECT_FALSE(cursor.next());
}

}  // namespace
}  // namespace vantorix::evt
