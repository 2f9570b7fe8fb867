#pragma once

#include <filesystem>

#include "database.h"

namespace vantorix::service {

// The state in one SQLite file, the embedded default. Each connection is used
// by one thread at a time and keeps its prepared statements, so readers such
// as token checks run side by side.
class SqliteDatabase : public Database {
 public:
  // Opens or creates the file (owner only). Throws std::runtime_error.
  explicit SqliteDatabase(std::filesystem::path file);
  ~SqliteDatabase() override;

  // The file's change counter, which every commit in the rollback journal's
  // mode raises as it writes the first page.
  std::optional<std::uint32_t> changeStamp() override;

 protected:
  std::unique_ptr<Connection> connect() override;
  void lockSchema(Connection& connection) override;

 private:
  std::filesystem::path _file;
  // Read by changeStamp only; its own descriptor, never SQLite's.
  int _stampFd = -1;
};

}  // namespace vantorix::service
