#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_file_checker.h"
#include "game_event_reader.h"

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

struct ReviewedPlaytest {
  ReviewPlaytest playtest;
  std::vector<ReviewedFile> files;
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

  static std::string list(const std::vector<ReviewedPlaytest>& playtests);
  // `touchesWithoutPosition` is nothing when no input events arrived.
  static std::string playtest(const ReviewedPlaytest& reviewed, const evt::GameEventList& events,
                              std::optional<std::uint64_t> touchesWithoutPosition);
  // A short page of its own: a refusal or a missing play-test.
  static std::string message(std::string_view title, std::string_view text);
};

}  // namespace vantorix::service
