/*
 * Inserts play-tests into the playtests table and reads them back, one by id or all as a list,
 * through statements prepared on the database given to the constructor.
 */
#include "playtest_store.h"

#include "random_text.h"

namespace vantorix::service {

PlaytestStore::PlaytestStore(Database& db) : _db(db) {}

Playtest PlaytestStore::create(std::string_view playerId, std::int64_t now) {
  // 16 random bytes give the 32 hexadecimal characters of the id; the caller supplies the time.
  Playtest playtest{RandomText::hex(16), std::string(playerId), now};
  _db.prepare("INSERT INTO playtests (id, player_id, created_at) VALUES (?1, ?2, ?3)")
      .bind(1, playtest.id)
      .bind(2, playtest.playerId)
      .bind(3, playtest.createdAt)
      .step();
  return playtest;
}

std::optional<Playtest> PlaytestStore::find(std::string_view id) {
  auto statement = _db.prepare("SELECT id, player_id, created_at FROM playtests WHERE id = ?1");
  statement.bind(1, id);
  if (!statement.step()) {
    return std::nullopt;
  }
  return Playtest{statement.text(0), statement.text(1), statement.integer(2)};
}

std::vector<Playtest> PlaytestStore::list() {
  // Play-tests with the same creation time are ordered by rowid, so the higher one, normally the
  // later insert, comes first.
  auto statement = _db.prepare(
      "SELECT id, player_id, created_at FROM playtests ORDER BY created_at DESC, rowid DESC");
  std::vector<Playtest> playtests;
  while (statement.step()) {
    playtests.push_back({statement.text(0), statement.text(1), statement.integer(2)});
  }
  return playtests;
}

}  // namespace vantorix::service
