/*
 * Issues, revokes and checks launch tokens, storing and looking them up by digest only. A check
 * tries the remembered expiries first, if the change stamp still matches, and otherwise reads the
 * database. The mutex guards the remembered expiries and their stamp, and is not held during a
 * query.
 */
#include "launch_tokens.h"

#include <sodium.h>

#include <stdexcept>

#include "player_store.h"
#include "random_text.h"

namespace vantorix::service {

LaunchTokens::LaunchTokens(Database& db) : _db(db) { RandomText::initialise(); }

std::string LaunchTokens::issue(std::string_view playerId, std::int64_t expiresAt,
                                std::string_view playtestId) {
  if (playerId.size() != PlayerStore::kIdLength) {
    throw std::invalid_argument("a player identifier has 24 characters");
  }
  std::string token = RandomText::alphanumeric(kRandomLength) + std::string(playerId);
  auto insert = _db.prepare(
      "INSERT INTO launch_tokens (digest, player_id, expires_at, playtest_id)"
      " VALUES (?1, ?2, ?3, ?4)");
  insert.bind(1, digest(token)).bind(2, playerId).bind(3, expiresAt);
  // Stored as NULL, which no "playtest_id = ?1" matches, so `revokeForPlaytest` leaves such a
  // token alone.
  if (playtestId.empty()) {
    insert.bindNull(4);
  } else {
    insert.bind(4, playtestId);
  }
  insert.step();
  return token;
}

void LaunchTokens::revokeForPlaytest(std::string_view playtestId) {
  _db.prepare("DELETE FROM launch_tokens WHERE playtest_id = ?1").bind(1, playtestId).step();
  // Must follow the deletion: moved earlier, a check in between could remember the old row under
  // the new stamp.
  _db.ownChangeCommitted();
}

bool LaunchTokens::isValid(std::string_view token, std::int64_t now) {
  if (token.size() != kRandomLength + PlayerStore::kIdLength) {
    return false;
  }
  const std::string key = digest(token);
  // Read before the database, so a commit landing in between only makes
  // what is remembered look older than it is.
  const std::optional<std::uint32_t> stamp = _db.changeStamp();
  if (stamp) {
    std::lock_guard lock(_mutex);
    if (*stamp == _stamp) {
      if (auto found = _remembered.find(key); found != _remembered.end()) {
        // The expiry is remembered, not the verdict, so a token still runs out: with expiry 1600
        // it passes at 1599 and fails at 1600.
        return now < found->second;
      }
    }
  }
  const std::optional<std::int64_t> expiry = readExpiry(key);
  // Only valid tokens are kept, so made-up ones cannot fill the map.
  if (stamp && expiry && now < *expiry) {
    std::lock_guard lock(_mutex);
    // All entries belong to one stamp, so a different one empties the map.
    if (*stamp != _stamp || _remembered.size() >= kMaxRemembered) {
      _remembered.clear();
      _stamp = *stamp;
    }
    _remembered.emplace(key, *expiry);
  }
  return expiry && now < *expiry;
}

std::optional<std::int64_t> LaunchTokens::readExpiry(const std::string& digest) {
  auto statement = _db.prepare("SELECT expires_at FROM launch_tokens WHERE digest = ?1");
  statement.bind(1, digest);
  if (!statement.step()) {
    return std::nullopt;
  }
  return statement.integer(0);
}

std::string LaunchTokens::digest(std::string_view token) {
  // Hashed without a key, so every instance finds the same row for a token.
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

}  // namespace vantorix::service
