// The kit's event writer against vantorix-evt's reader: whatever texts, names,
// times and touch values the host hands over, the line or record the kit
// writes reads back as the same event, and a game event stays one ASCII line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "event_file.h"
#include "events/event_encoding.h"
#include "fuzz_check.h"
#include "game_event_reader.h"
#include "input_event_reader.h"
#include "platform/text/utf8.h"

using vantorix::EventEncoding;
using namespace vantorix::evt;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Builds a file of up to eight events in memory, keeps what went into each, then reads the file
// back and compares the two lists by index.
void gameEvents(FuzzedDataProvider& input) {
  std::string file(EventEncoding::gameEventHeader);
  std::vector<GameEvent> written;
  // The bytes may run out halfway through an event. The provider then hands out empty strings and
  // the smallest integer, so the last event is still complete.
  while (input.remaining_bytes() > 0 && written.size() < 8) {
    GameEvent event;
    event.text = input.ConsumeRandomLengthString(256);
    event.name = input.ConsumeRandomLengthString(64);
    event.time = input.ConsumeIntegral<std::int32_t>();
    const std::string line =
        EventEncoding::gameEventLine(event.text, event.name, static_cast<std::int32_t>(event.time));
    // The leftover text shows that startGameEventLine replaces what the string held: if it
    // appended, the comparison with the line built in one call would fail.
    std::string twoSteps = "left from an earlier event";
    EventEncoding::startGameEventLine(twoSteps, event.text, event.name);
    EventEncoding::finishGameEventLine(twoSteps, static_cast<std::int32_t>(event.time));
    FUZZ_CHECK(twoSteps == line, "the line built in two steps differs");
    // The first line feed must also be the last character, so one inside a text or name has to be
    // written in another form.
    FUZZ_CHECK(line.find('\n') == line.size() - 1, "an event line holds a line feed of its own");
    for (unsigned char c : line) FUZZ_CHECK(c < 0x80, "an event line is not ASCII");
    // Taken before the line is appended, so it is where the line starts; for the first event that
    // is the header's length.
    event.offset = file.size();
    file += line;
    written.push_back(event);
  }
  const GameEventList read = GameEventReader::read(EventFile(bytesOf(file)));
  FUZZ_CHECK(read.damages.empty(), "a line the kit wrote reads as damaged");
  // The loop below uses one index for both lists, so their sizes are compared first.
  FUZZ_CHECK(read.events.size() == written.size(), "events went missing or appeared");
  for (std::size_t i = 0; i < written.size(); ++i) {
    FUZZ_CHECK(read.events[i].offset == written[i].offset, "an event is read at another offset");
    FUZZ_CHECK(read.events[i].time == written[i].time, "an event time changed");
    // Text that is not UTF-8 is written with replacement characters; all
    // other text comes back exactly.
    for (const auto& [sent, got] : {std::pair{&written[i].text, &read.events[i].text},
                                    std::pair{&written[i].name, &read.events[i].name}}) {
      // Only valid UTF-8 can be held to an exact match. For other bytes the check asks no more
      // than that the result is valid.
      if (vantorix::platform::isValidUtf8(*sent)) {
        FUZZ_CHECK(*got == *sent, "a text did not come back as written");
      } else {
        FUZZ_CHECK(vantorix::platform::isValidUtf8(*got), "a repaired text is not UTF-8");
      }
    }
  }
}

// The same round trip for the binary records, whose length varies with the number of values.
void inputEvents(FuzzedDataProvider& input) {
  std::string file(EventEncoding::inputEventHeader);
  std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> written;
  while (input.remaining_bytes() > 0 && written.size() < 8) {
    const auto time = input.ConsumeIntegral<std::int32_t>();
    // The overlay's lists: the number of values that follow, then those values.
    std::vector<std::int32_t> values(1 + input.ConsumeIntegralInRange<std::size_t>(0, 12));
    // The first entry counts only the values after it: three values make a list of four entries
    // that starts with 3.
    values[0] = static_cast<std::int32_t>(values.size() - 1);
    for (std::size_t i = 1; i < values.size(); ++i) values[i] = input.ConsumeIntegral<std::int32_t>();
    const std::string record = EventEncoding::inputEventRecord(time, values);
    // Four bytes for the time and four for each entry, so a list of four entries makes a record of
    // 20 bytes.
    FUZZ_CHECK(record.size() == 4 * (1 + values.size()), "a record has the wrong size");
    file += record;
    written.emplace_back(time, values);
  }
  const InputEventList read = InputEventReader::read(EventFile(bytesOf(file)));
  FUZZ_CHECK(read.damages.empty(), "a record the kit wrote reads as damaged");
  FUZZ_CHECK(read.events.size() == written.size(), "records went missing or appeared");
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto& [time, values] = written[i];
    FUZZ_CHECK(read.events[i].time == time, "a record time changed");
    std::vector<std::int32_t> words = values;
    // The count read back includes its own word: a list that starts with 3 comes back starting
    // with 4, and the other words are unchanged.
    words[0] += 1;
    FUZZ_CHECK(read.events[i].words == words, "a record's words changed");
  }
}

}  // namespace

// One bit of the input picks the format, so a single run tests one writer. The time check below
// runs either way, on a second provider that starts over from the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    gameEvents(input);
  } else {
    inputEvents(input);
  }
  // Any recording start and clock: the time is the difference's low 32 bits.
  FuzzedDataProvider times(data, size);
  const auto now = times.ConsumeIntegral<std::int64_t>();
  const auto start = times.ConsumeIntegral<std::int64_t>();
  const std::int32_t time = EventEncoding::eventTime(now, start);
  // The subtraction is done unsigned because it wraps, where a signed one could overflow. With now
  // 0 and start 1 both sides are 0xFFFFFFFF, a time of -1.
  FUZZ_CHECK(static_cast<std::uint32_t>(time) ==
                 static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(start)),
             "an event time is not the low 32 bits of the difference");
  return 0;
}
