#include "input_event_reader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vantorix::evt {
namespace {

// Bytes are widened to unsigned before the shifts, so a top byte of 0x80 or more never shifts into
// a sign bit. The caller must keep offset + 3 inside the span.
std::int32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
                        std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
  return static_cast<std::int32_t>(value);
}

// The record layout under the names the kit's InputRecord gives it (the
// tools share the file format with the kit, not its code): the words after
// the time, by position, and the two kinds the overlay records.
struct InputRecord {
  enum Field : std::size_t { kCount = 0, kZero = 1, kKind = 2, kMarker = 3, kX = 4, kY = 5, kLandscape = 6 };
  enum Kind : std::int32_t { kTouchMoved = 6, kTouchEnded = 7 };
  static constexpr std::size_t kTouchMovedLength = 7;
  static constexpr std::size_t kTouchEndedLength = 4;
};

bool isRecordOf(const std::vector<std::int32_t>& w, std::size_t length, InputRecord::Kind kind) {
  return w.size() == length && w[InputRecord::kCount] == static_cast<std::int32_t>(length) &&
         w[InputRecord::kZero] == 0 && w[InputRecord::kKind] == kind;
}

}  // namespace

void InputEventReader::classify(InputEvent& event) {
  const auto& w = event.words;
  if (isRecordOf(w, InputRecord::kTouchMovedLength, InputRecord::kTouchMoved)) {
    event.kind = InputEventKind::moved;
    event.marker = w[InputRecord::kMarker];
    event.x = w[InputRecord::kX];
    event.y = w[InputRecord::kY];
    event.landscape = w[InputRecord::kLandscape];
  } else if (isRecordOf(w, InputRecord::kTouchEndedLength, InputRecord::kTouchEnded)) {
    event.kind = InputEventKind::ended;
    event.marker = w[InputRecord::kMarker];
  }
}

const char* inputEventKindName(InputEventKind kind) {
  switch (kind) {
    case InputEventKind::moved: return "moved";
    case InputEventKind::ended: return "ended";
    case InputEventKind::other: break;
  }
  return "other";
}

InputEventList InputEventReader::read(const EventFile& file) {
  InputEventList list;
  auto body = file.body();
  const std::uint64_t base = file.bodyOffset();
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t remaining = body.size() - pos;
    const std::uint64_t offset = base + pos;
    if (remaining < 8) {
      // Four bytes alone are what a writer leaves for an empty list: the time
      // without a word count. Either way nothing after it can be read.
      list.damages.push_back({offset, "record cut short: " + std::to_string(remaining) +
                                          " bytes left, a record needs at least 8"});
      break;
    }
    const std::int32_t count = wordAt(body, pos + 4);
    if (count < 1) {
      list.damages.push_back(
          {offset, "record has word count " + std::to_string(count) + ", at least 1 is needed"});
      break;
    }
    const std::uint64_t size = 4 * (1 + std::uint64_t(count));
    if (size > remaining) {
      list.damages.push_back({offset, "record cut short: word count " + std::to_string(count) + " needs " +
                                          std::to_string(size) + " bytes, " + std::to_string(remaining) +
                                          " left"});
      break;
    }
    InputEvent event;
    event.offset = offset;
    event.time = wordAt(body, pos);
    event.words.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) event.words.push_back(wordAt(body, pos + 4 + 4 * std::size_t(i)));
    InputEventReader::classify(event);
    list.events.push_back(std::move(event));
    pos += std::size_t(size);
  }
  return list;
}

}  // namespace vantorix::evt
