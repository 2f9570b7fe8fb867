#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "database.h"

namespace vantorix::service {

// Launch tokens: 24 random characters followed by the player's 24-character
// identifier, which the kit cuts out of characters 24 to 47. A token is a
// secret; the database keeps only its digest, so a copy of the file admits no one.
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

  Database& _db;
};

}  // namespace vantorix::service
