/*
 * Reads an event file through a sliding window: have() drops the bytes already handed out and
 * appends the next piece, and nextGame() or nextInput() cuts one line or record from the window
 * per call. The constructor settles the kind and places the window just after the header.
 * _bufferOffset + _pos is the file offset of the next byte to hand out, and have() keeps that sum
 * unchanged while it moves the window. Tally folds the steps into a report without keeping the
 * events, and check() joins cursor and tally.
 */
#include "event_cursor.h"

#include <algorithm>

namespace vantorix::evt {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

// Assembles a little-endian word whatever the machine's byte order. The bytes go through unsigned
// char because a plain char may be signed, and 0x90 would then spread its sign over the higher
// bits. 02 01 00 00 gives 258, FF FF FF FF gives -1.
std::int32_t wordAt(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                   std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
}

}  // namespace

EventCursor::EventCursor(ReadAt readAt, std::uint64_t size) : _readAt(std::move(readAt)), _size(size) {
  // The header decides the kind exactly as it does for a whole file.
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, 16));
  std::size_t got = 0;
  while (got < head.size()) {
    const std::size_t more = _readAt(got, reinterpret_cast<char*>(head.data()) + got, head.size() - got);
    if (more == 0) break;
    got += more;
  }
  head.resize(got);
  EventFile header(head);
  _kind = header.kind();
  _headerProblem = header.headerProblem();
  // The window starts empty at the body, so the first game line has offset 6. For an unknown kind
  // it starts at the end of the file, which leaves nothing to read.
  _bufferOffset = _kind == EventFileKind::unknown ? _size : header.bodyOffset();
}

// Returns false when the file ends before `count` bytes are there; what was read stays in the
// window. A call may shift the buffer and reset _pos to 0, so positions found earlier are stale
// afterwards and must be worked out again from _pos.
bool EventCursor::have(std::size_t count) {
  while (_buffer.size() - _pos < count) {
    const std::uint64_t end = _bufferOffset + _buffer.size();
    if (end >= _size) return false;
    // Drop what has been handed out before reading on.
    _buffer.erase(0, _pos);
    _bufferOffset += _pos;
    _pos = 0;
    // After the erase the buffer holds fewer than `count` bytes, so the subtraction cannot wrap.
    // With 10 bytes left and 20 wanted a whole piece of 65536 is read, or less where the file ends
    // sooner.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max(kPiece, count - _buffer.size()), _size - end));
    const std::size_t old = _buffer.size();
    _buffer.resize(old + want);
    const std::size_t got = _readAt(end, _buffer.data() + old, want);
    _buffer.resize(old + got);
    if (got == 0) {
      _size = end;  // the file is shorter than it said
      return false;
    }
  }
  return true;
}

std::optional<EventCursor::Step> EventCursor::next() {
  // Set after an input record whose length is unusable: only that length leads to the next record.
  // Game lines never set it, because the next line feed gives a fresh start.
  if (_done) return std::nullopt;
  switch (_kind) {
    case EventFileKind::game: return nextGame();
    case EventFileKind::input: return nextInput();
    case EventFileKind::unknown: break;
  }
  return std::nullopt;
}

std::optional<EventCursor::Step> EventCursor::nextGame() {
  if (!have(1)) return std::nullopt;
  // Taken before any further have(), while it still names the line's first byte.
  const std::uint64_t offset = _bufferOffset + _pos;
  // Look for the line's end, reading on until it comes or the line is too long.
  std::size_t end = _buffer.find('\n', _pos);
  while (end == std::string::npos && _buffer.size() - _pos <= maxLineBytes &&
         have(_buffer.size() - _pos + 1)) {
    end = _buffer.find('\n', _pos);
  }
  Step step;
  // The limit leaves out the line feed: a line of 1048576 bytes is still parsed, one of 1048577 is
  // damaged.
  if ((end == std::string::npos ? _buffer.size() : end) - _pos > maxLineBytes) {
    // Skipped to its end without keeping it.
    while (end == std::string::npos) {
      // Marking the whole window as handed out lets the next have() drop it, so a huge line does
      // not pile up in memory.
      _pos = _buffer.size();
      if (!have(1)) break;
      end = _buffer.find('\n', _pos);
    }
    _pos = end == std::string::npos ? _buffer.size() : end + 1;
    step.damage = EventDamage{offset, "line longer than 1 MiB"};
    return step;
  }
  const bool terminated = end != std::string::npos;
  if (!terminated) end = _buffer.size();
  GameEvent event;
  event.offset = offset;
  std::string problem =
      GameEventReader::parseLine(std::string_view(_buffer).substr(_pos, end - _pos), event);
  if (problem.empty()) {
    step.game = std::move(event);
    if (!terminated) step.damage = EventDamage{offset, "last line has no line feed"};
  } else {
    if (!terminated) problem += " (last line, no line feed: cut short?)";
    step.damage = EventDamage{offset, std::move(problem)};
  }
  // Without a line feed this leaves _pos at the buffer's end, and the next call finds no byte and
  // ends the walk.
  _pos = terminated ? end + 1 : end;
  return step;
}

std::optional<EventCursor::Step> EventCursor::nextInput() {
  if (!have(1)) return std::nullopt;
  const std::uint64_t offset = _bufferOffset + _pos;
  const std::uint64_t remaining = _size - offset;
  Step step;
  if (remaining < 8) {
    have(static_cast<std::size_t>(remaining));
    _done = true;
    step.damage = EventDamage{offset, "record cut short: " + std::to_string(remaining) +
                                          " bytes left, a record needs at least 8"};
    return step;
  }
  have(8);
  const std::int32_t count = wordAt(_buffer.data() + _pos + 4);
  if (count < 1) {
    _done = true;
    step.damage = EventDamage{
        offset, "record has word count " + std::to_string(count) + ", at least 1 is needed"};
    return step;
  }
  // The count includes its own word but not the time before it. Count 1 is the smallest record, 8
  // bytes; count 3 makes 16: the time, the 3 and two more words. The sum is done in 64 bits
  // because the largest count needs 8589934592 bytes.
  const std::uint64_t size = 4 * (1 + std::uint64_t(count));
  if (size > remaining) {
    _done = true;
    step.damage = EventDamage{offset, "record cut short: word count " + std::to_string(count) +
                                          " needs " + std::to_string(size) + " bytes, " +
                                          std::to_string(remaining) + " left"};
    return step;
  }
  InputEvent event;
  event.offset = offset;
  event.time = wordAt(_buffer.data() + _pos);
  const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(count), maxRecordWords);
  have(4 + 4 * kept);
  event.words.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) event.words.push_back(wordAt(_buffer.data() + _pos + 4 + 4 * i));
  InputEventReader::classify(event);
  // The words past those kept are skipped unread.
  std::uint64_t skip = size;
  // A record can be longer than the window, so it is passed one window at a time. With count
  // 300000, 262144 words are kept and the last 151424 bytes are dropped here.
  while (skip > 0) {
    const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(skip, _buffer.size() - _pos));
    _pos += here;
    skip -= here;
    if (skip > 0 && !have(1)) break;
  }
  step.input = std::move(event);
  return step;
}

EventCursor::Tally::Tally(EventFileKind kind, const std::string& headerProblem, std::size_t maxDamages)
    : _maxDamages(maxDamages) {
  _report.kind = kind;
  // An unknown file yields no steps, so its header problem has to enter the report here.
  if (kind == EventFileKind::unknown) damaged({0, headerProblem});
}

// Beyond the limit a damage is only counted, which still makes ok() false.
void EventCursor::Tally::damaged(const EventDamage& damage) {
  if (_report.damages.size() < _maxDamages) {
    _report.damages.push_back(damage);
  } else {
    ++_report.moreDamages;
  }
}

// A last line without a line feed carries both an event and a damage, and counts as both.
void EventCursor::Tally::add(const Step& step) {
  std::optional<std::int64_t> time;
  if (step.game) time = step.game->time;
  if (step.input) time = step.input->time;
  if (time) {
    ++_report.eventCount;
    _low = _low ? std::min(*_low, *time) : *time;
    _high = _high ? std::max(*_high, *time) : *time;
  }
  if (step.damage) damaged(*step.damage);
}

CheckReport EventCursor::Tally::report() const {
  CheckReport report = _report;
  report.earliestMs = _low;
  report.latestMs = _high;
  // Only a negative low can overflow the difference, and INT64_MAX + low cannot overflow then. Low
  // -5 and high 10 give 15; low -1 and high INT64_MAX saturate.
  if (_low && _high) {
    // Game times are any 64-bit integer; saturate rather than overflow.
    report.durationMs = (*_low < 0 && *_high > INT64_MAX + *_low) ? INT64_MAX : *_high - *_low;
  }
  return report;
}

CheckReport EventCursor::check(const ReadAt& readAt, std::uint64_t size, std::size_t maxDamages) {
  EventCursor cursor(readAt, size);
  Tally tally(cursor.kind(), cursor.headerProblem(), maxDamages);
  while (auto step = cursor.next()) tally.add(*step);
  return tally.report();
}

}  // namespace vantorix::evt
