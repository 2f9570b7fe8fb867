#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "event_damage.h"
#include "event_file.h"
#include "event_file_checker.h"
#include "game_event_reader.h"
#include "input_event_reader.h"

namespace vantorix::evt {

/// Copies up to `length` bytes of a file from `offset` to `data` and returns
/// how many: fewer only at the end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* data, std::size_t length)>;

/// Walks an event file front to back a piece at a time, so that a file of
/// any size is read in bounded memory. Events and damages come in file order
/// and match what GameEventReader and InputEventReader read from the whole
/// file, except that a game line over maxLineBytes is damaged ("line longer
/// than 1 MiB") and an input record keeps at most maxRecordWords words.
class EventCursor {
 public:
  static constexpr std::size_t maxLineBytes = 1024 * 1024;
  static constexpr std::size_t maxRecordWords = 256 * 1024;

  /// One step: an event, a damage, or both (a last game line without its line feed).
  struct Step {
    std::optional<GameEvent> game;
    std::optional<InputEvent> input;
    std::optional<EventDamage> damage;
  };

  EventCursor(ReadAt readAt, std::uint64_t size);

  EventFileKind kind() const { return _kind; }
  const std::string& headerProblem() const { return _headerProblem; }
  /// The next step; nothing at the end of the file (or after a record that ends the walk).
  std::optional<Step> next();

  /// Builds the checker's report from the steps of a walk, as they come.
  class Tally {
   public:
    Tally(EventFileKind kind, const std::string& headerProblem, std::size_t maxDamages = 100);
    void add(const Step& step);
    CheckReport report() const;

   private:
    CheckReport _report;
    std::size_t _maxDamages;
    std::optional<std::int64_t> _low;
    std::optional<std::int64_t> _high;
    void damaged(const EventDamage& damage);
  };

  /// The checker's report of the whole file, walked by a cursor of its own.
  /// At most `maxDamages` damages are kept; `CheckReport::moreDamages` counts the rest.
  static CheckReport check(const ReadAt& readAt, std::uint64_t size, std::size_t maxDamages = 100);

 private:
  // Makes at least `count` bytes from `_pos` available when the file has them.
  bool have(std::size_t count);
  std::optional<Step> nextGame();
  std::optional<Step> nextInput();

  ReadAt _readAt;
  std::uint64_t _size;
  EventFileKind _kind = EventFileKind::unknown;
  std::string _headerProblem;
  std::string _buffer;
  std::uint64_t _bufferOffset = 0;  // where _buffer starts in the file
  std::size_t _pos = 0;             // the next byte in _buffer
  bool _done = false;
};

}  // namespace vantorix::evt
