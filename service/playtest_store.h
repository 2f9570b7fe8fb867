#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "recording_summary.h"

namespace vantorix::service {

struct Playtest {
  // 32 lower-case hexadecimal characters; also the name of its upload folder.
  std::string id;
  std::string playerId;
  std::int64_t createdAt = 0;
  // Its longest recording's time span, in milliseconds; 0 before any arrived.
  std::int64_t lengthMs = 0;
};

// Which play-tests a listing holds and in what order.
struct PlaytestQuery {
  enum class Sort { newest, longest };
  enum class Match { any, exactPlayer, playerContains };
  Match match = Match::any;
  std::string player;
  Sort sort = Sort::newest;
  std::int64_t offset = 0;
  std::int64_t limit = std::int64_t{1} << 40;
};

// A play-test as a listing shows it, read from the database alone.
struct ListedPlaytest {
  Playtest playtest;
  std::string playerName;
  // The summaries of the recordings received so far, "game" before "input".
  std::vector<RecordingSummary> files;
};

// The play-tests that have been started, each for one player.
class PlaytestStore {
 public:
  explicit PlaytestStore(Database& db);

  Playtest create(std::string_view playerId, std::int64_t now);
  std::optional<Playtest> find(std::string_view id);
  // Every play-test, newest first.
  std::vector<Playtest> list();
  // The play-tests the query picks, with their players and summaries, in one
  // read of the database; its cost depends on the rows, never on the
  // recordings' size.
  std::vector<ListedPlaytest> listing(const PlaytestQuery& query);
  // Play-tests created at or after `since` (Unix seconds), newest first.
  std::vector<Playtest> createdSince(std::int64_t since);
  // Forgets the play-test and the summaries of its recordings, and keeps its
  // id among the deleted.
  void remove(std::string_view id, std::int64_t now);
  bool wasDeleted(std::string_view id);

 private:
  Database& _db;
};

}  // namespace vantorix::service
