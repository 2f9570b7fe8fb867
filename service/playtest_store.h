#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

namespace vantorix::service {

struct Playtest {
  // 32 lower-case hexadecimal characters; also the name of its upload folder.
  std::string id;
  std::string playerId;
  std::int64_t createdAt = 0;
};

// The play-tests that have been started, each for one player.
class PlaytestStore {
 public:
  explicit PlaytestStore(Database& db);

  Playtest create(std::string_view playerId, std::int64_t now);
  std::optional<Playtest> find(std::string_view id);
  // Every play-test, newest first.
  std::vector<Playtest> list();

 private:
  Database& _db;
};

}  // namespace vantorix::service
