#include "playtest_store.h"

#include <cctype>

#include "random_text.h"

namespace vantorix::service {
namespace {

constexpr const char* kColumns = "p.id, p.player_id, p.created_at, p.length_ms";

Playtest playtestFrom(const Statement& row) {
  return {row.text(0), row.text(1), row.integer(2), row.integer(3)};
}

// The columns of one joined summary, from `first` on; nothing when the
// stream has not arrived.
std::optional<RecordingSummary> summaryFrom(const Statement& row, int first, const char* stream) {
  if (row.isNull(first)) {
    return std::nullopt;
  }
  RecordingSummary summary;
  summary.stream = stream;
  summary.size = static_cast<std::uint64_t>(row.integer(first));
  if (!row.isNull(first + 1)) summary.lastUploadAt = row.integer(first + 1);
  summary.eventCount = static_cast<std::uint64_t>(row.integer(first + 2));
  summary.durationMs = row.integer(first + 3);
  summary.rightKind = row.integer(first + 4) != 0;
  summary.whole = row.integer(first + 5) != 0;
  summary.firstFinding = row.text(first + 6);
  summary.summarisedAt = row.integer(first + 7);
  return summary;
}

constexpr const char* kSummaryColumns[] = {"size", "last_upload_at", "event_count", "duration_ms",
                                           "right_kind", "whole", "first_finding", "summarised_at"};

// The SQL is put together from fixed pieces only; the player is always a bound value.
std::string listingSql(const PlaytestQuery& query) {
  std::string sql = std::string("SELECT ") + kColumns + ", pl.name";
  for (const char* alias : {"g", "i"}) {
    for (const char* column : kSummaryColumns) {
      sql += std::string(", ") + alias + "." + column;
    }
  }
  sql +=
      " FROM playtests p JOIN players pl ON pl.id = p.player_id"
      " LEFT JOIN recording_summaries g ON g.playtest_id = p.id AND g.stream = 'game'"
      " LEFT JOIN recording_summaries i ON i.playtest_id = p.id AND i.stream = 'input'";
  if (query.match == PlaytestQuery::Match::exactPlayer) {
    sql += " WHERE pl.name = ?3";
  } else if (query.match == PlaytestQuery::Match::playerContains) {
    sql += " WHERE lower(pl.name) LIKE ?3 ESCAPE '!'";
  }
  sql += query.sort == PlaytestQuery::Sort::longest
             ? " ORDER BY p.length_ms DESC, p.created_at DESC, p.seq DESC"
             : " ORDER BY p.created_at DESC, p.seq DESC";
  return sql + " LIMIT ?1 OFFSET ?2";
}

// "%text%" for LIKE, its own wildcards taken literally.
std::string containsPattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '!') pattern += '!';
    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return pattern + "%";
}

}  // namespace

PlaytestStore::PlaytestStore(Database& db) : _db(db) {}

Playtest PlaytestStore::create(std::string_view playerId, std::int64_t now) {
  Playtest playtest{RandomText::hex(16), std::string(playerId), now, 0};
  // seq orders play-tests made in the same second; two instances that take
  // the same number at once only share a place in that order.
  _db.prepare(
         "INSERT INTO playtests (id, player_id, created_at, seq)"
         " VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(seq), 0) + 1 FROM playtests))")
      .bind(1, playtest.id)
      .bind(2, playtest.playerId)
      .bind(3, playtest.createdAt)
      .step();
  return playtest;
}

std::optional<Playtest> PlaytestStore::find(std::string_view id) {
  auto statement =
      _db.prepare(std::string("SELECT ") + kColumns + " FROM playtests p WHERE p.id = ?1");
  statement.bind(1, id);
  if (!statement.step()) {
    return std::nullopt;
  }
  return playtestFrom(statement);
}

std::vector<Playtest> PlaytestStore::list() { return createdSince(INT64_MIN); }

std::vector<Playtest> PlaytestStore::createdSince(std::int64_t since) {
  auto statement = _db.prepare(std::string("SELECT ") + kColumns +
                               " FROM playtests p WHERE p.created_at >= ?1"
                               " ORDER BY p.created_at DESC, p.seq DESC");
  statement.bind(1, since);
  std::vector<Playtest> playtests;
  while (statement.step()) {
    playtests.push_back(playtestFrom(statement));
  }
  return playtests;
}

std::vector<ListedPlaytest> PlaytestStore::listing(const PlaytestQuery& query) {
  auto statement = _db.prepare(listingSql(query));
  statement.bind(1, query.limit).bind(2, query.offset);
  if (query.match == PlaytestQuery::Match::exactPlayer) {
    statement.bind(3, query.player);
  } else if (query.match == PlaytestQuery::Match::playerContains) {
    statement.bind(3, containsPattern(query.player));
  }
  std::vector<ListedPlaytest> listed;
  while (statement.step()) {
    ListedPlaytest row{playtestFrom(statement), statement.text(4), {}};
    const int perStream = static_cast<int>(std::size(kSummaryColumns));
    if (auto game = summaryFrom(statement, 5, "game")) row.files.push_back(std::move(*game));
    if (auto input = summaryFrom(statement, 5 + perStream, "input")) {
      row.files.push_back(std::move(*input));
    }
    listed.push_back(std::move(row));
  }
  return listed;
}

void PlaytestStore::remove(std::string_view id, std::int64_t now) {
  _db.prepare(
         "INSERT INTO deleted_playtests (id, deleted_at) VALUES (?1, ?2)"
         " ON CONFLICT (id) DO NOTHING")
      .bind(1, id)
      .bind(2, now)
      .step();
  _db.prepare("DELETE FROM recording_summaries WHERE playtest_id = ?1").bind(1, id).step();
  _db.prepare("DELETE FROM playtests WHERE id = ?1").bind(1, id).step();
  _db.ownChangeCommitted();
}

bool PlaytestStore::wasDeleted(std::string_view id) {
  auto select = _db.prepare("SELECT 1 FROM deleted_playtests WHERE id = ?1");
  select.bind(1, id);
  return select.step();
}

}  // namespace vantorix::service
