#pragma once

#include <filesystem>

#include "statement.h"

struct sqlite3;

namespace vantorix::service {

// One SQLite connection in serialised mode, so the server's worker threads may
// share it. Every query with outside values goes through `prepare` and bound
// parameters; `exec` is for the fixed schema text only.
class Database {
 public:
  // Opens or creates the file and its tables. Throws std::runtime_error.
  explicit Database(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Statement prepare(const char* sql);
  void exec(const char* sql);

 private:
  sqlite3* _db = nullptr;
};

}  // namespace vantorix::service
