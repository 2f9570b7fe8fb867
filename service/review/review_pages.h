#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_file_checker.h"
#include "game_event_reader.h"
#include "playtest_store.h"

namespace vantorix::service {

struct ReviewPlaytest {
  std::string id;
  std::string playerName;
  std::int64_t createdAt = 0;  // Unix seconds
};

// One stream's file as the review page shows it.
struct ReviewedFile {
  std::string stream;  // "game" or "input"
  bool received = false;
  std::uint64_t size = 0;
  // Unix seconds; nothing where the store cannot tell.
  std::optional<std::int64_t> lastUploadAt;
  // The checker's verdict on the bytes; nothing when not received or unreadable.
  std::optional<evt::CheckReport> report;
};

// One page of a play-test's game events, and what the whole file holds.
struct TimelinePage {
  // Names beyond these many different ones are counted in `total` only.
  static constexpr std::size_t kMaxNames = 1000;
  std::vector<evt::GameEvent> events;  // those of the page
  std::uint64_t from = 0;              // the index of the page's first event
  std::uint64_t size = 500;            // events on a page
  std::uint64_t total = 0;             // events in the file
  std::map<std::string, std::uint64_t> names;
  // The times of events spread evenly over the whole file, at most
  // 2 x kMaxMarks of them: what the replay's time axis marks.
  static constexpr std::size_t kMaxMarks = 1000;
  std::vector<std::int64_t> marks;
};

struct ReviewedPlaytest {
  ReviewPlaytest playtest;
  std::vector<ReviewedFile> files;
};

// What one page of the list shows and how it links to its neighbours.
struct ListView {
  static constexpr std::int64_t kPageSize = 50;
  std::int64_t page = 1;  // from 1
  std::string player;     // the search as typed; empty for every player
  bool byLength = false;  // longest first instead of newest first
  bool hasNext = false;
  std::int64_t now = 0;   // Unix seconds, for the age of each summary
};

// The review page's HTML. Every text that comes from a game, a player or a
// file is escaped, so it always shows as text; the pages carry no script of
// their own beyond a link to the served one.
class ReviewPages {
 public:
  // Escapes the five characters that HTML treats as markup, in text and in
  // quoted attribute values alike.
  static std::string escape(std::string_view text);
  // "2026-12-18 18:32:16 UTC".
  static std::string formatUnixTime(std::int64_t seconds);
  // Milliseconds since the recording start as seconds: "+1.500 s", "-0.250 s".
  static std::string formatOffset(std::int64_t milliseconds);
  // Sizes a reader takes in at a glance: "695 B", "1.4 KiB", "12 MiB".
  static std::string formatSize(std::uint64_t bytes);
  // A session's length: "8.4 s", "12 min 5 s", "4 h 0 min".
  static std::string formatLength(std::int64_t milliseconds);

  // One page of play-tests, from the index alone.
  static std::string list(const std::vector<ListedPlaytest>& playtests, const ListView& view);
  // A play-test's page in two parts: the top needs nothing from the files, so
  // it goes out while the rest waits for the walk over them.
  static std::string playtestTop(const ReviewPlaytest& playtest);
  // `touchesWithoutPosition` is nothing when no input events arrived.
  static std::string playtestRest(const ReviewedPlaytest& reviewed, const TimelinePage& timeline,
                                  std::optional<std::uint64_t> touchesWithoutPosition);
  // A short page of its own: a refusal or a missing play-test.
  static std::string message(std::string_view title, std::string_view text);
};

}  // namespace vantorix::service
