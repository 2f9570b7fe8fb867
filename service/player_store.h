#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

namespace vantorix::service {

struct Player {
  // 24 lower-case hexadecimal characters, fixed for the player's life; it is
  // the part of every launch token that the kit shows as the player identifier.
  std::string id;
  std::string name;
};

// Players and their passwords. Only a salted Argon2id hash of a password is
// kept; the password itself is never stored or written anywhere.
class PlayerStore {
 public:
  static constexpr std::size_t kIdLength = 24;
  static constexpr std::size_t kMaxNameLength = 128;
  static constexpr std::size_t kMaxPasswordLength = 1024;

  explicit PlayerStore(Database& db);

  // Throws std::invalid_argument for an empty or overlong name or password, or
  // a name with control characters; std::runtime_error if the name is taken.
  Player add(std::string_view name, std::string_view password);
  std::optional<Player> find(std::string_view name);
  std::optional<Player> findById(std::string_view id);
  // Every player, by name.
  std::vector<Player> list();
  // Removes the player, its password and its launch tokens. Throws
  // std::runtime_error for an unknown name, and for a player who still has
  // play-tests: their recordings are never dropped on the way.
  void remove(std::string_view name);
  // True only for a known name with its password. An unknown name costs the
  // same hash check, so the answer time does not tell which names exist.
  bool checkPassword(std::string_view name, std::string_view password);

 private:
  Database& _db;
};

}  // namespace vantorix::service
