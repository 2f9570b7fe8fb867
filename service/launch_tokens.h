#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database.h"

namespace vantorix::service {

// Launch tokens: 24 random characters followed by the player's 24-character
// identifier, which the kit cuts out of characters 24 to 47. A token is a
// secret; the database keeps only its digest, so a copy of the file admits no one.
//
// Checks of a token found valid are answered from memory for as long as the
// database's change stamp stays the same: a deletion by another instance or
// a command changes it, and the next check reads the database again. While
// the store has no stamp every check reads it.
class LaunchTokens {
 public:
  static constexpr std::size_t kRandomLength = 24;

  explicit LaunchTokens(Database& db);

  // A new token for the player (and the play-test it starts, when given),
  // accepted until `expiresAt` (Unix seconds).
  std::string issue(std::string_view playerId, std::int64_t expiresAt,
                    std::string_view playtestId = {});
  // The play-test's tokens stop admitting.
  void revokeForPlaytest(std::string_view playtestId);
  // True only for a token issued here whose expiry lies after `now`.
  bool isValid(std::string_view token, std::int64_t now);

 private:
  static std::string digest(std::string_view token);
  // The expiry of the token with this digest, from the database.
  std::optional<std::int64_t> readExpiry(const std::string& digest);

  // Enough for every player of a busy studio; when full it starts over.
  static constexpr std::size_t kMaxRemembered = 4096;

  Database& _db;
  std::mutex _mutex;
  // Expiries of tokens found valid, as of the change stamp `_stamp`.
  std::unordered_map<std::string, std::int64_t> _remembered;
  std::uint32_t _stamp = 0;
};

}  // namespace vantorix::service
