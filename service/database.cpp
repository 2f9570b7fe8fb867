/*
 * Opens the SQLite file, sets up the connection and creates the tables that are not there yet, so
 * a constructed object is ready for queries. Players are the root: launch tokens and play-tests
 * refer to them by identifier. Errors from SQLite become exceptions carrying its message.
 */
#include "database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace vantorix::service {

Database::Database(const std::filesystem::path& file) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(file.c_str(), &_db, flags, nullptr) != SQLITE_OK) {
    std::string message = _db ? sqlite3_errmsg(_db) : "out of memory";
    // SQLite usually hands back a handle even when opening fails; it holds the message and must
    // still be closed, and closing null does nothing.
    sqlite3_close(_db);
    throw std::runtime_error("cannot open database " + file.string() + ": " + message);
  }
  // Password hashes and token digests live here: owner only, whatever the umask.
  ::chmod(file.c_str(), 0600);
  // The command line and a running server use the file at the same time.
  sqlite3_busy_timeout(_db, 5000);
  // SQLite applies this per connection; without it the REFERENCES clauses below may go unenforced.
  exec("PRAGMA foreign_keys = ON");
  // Tables that exist are left as they are, so a column added here does not reach an existing
  // file.
  exec(
      "CREATE TABLE IF NOT EXISTS players ("
      "  id TEXT PRIMARY KEY,"
      "  name TEXT NOT NULL UNIQUE,"
      "  password_hash TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS launch_tokens ("
      "  digest TEXT PRIMARY KEY,"
      "  player_id TEXT NOT NULL REFERENCES players(id),"
      "  expires_at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS playtests ("
      "  id TEXT PRIMARY KEY,"
      "  player_id TEXT NOT NULL REFERENCES players(id),"
      "  created_at INTEGER NOT NULL);");
}

// Statements made by `prepare` must be gone by now: SQLite refuses to close a connection that
// still has unfinalised ones.
Database::~Database() { sqlite3_close(_db); }

Statement Database::prepare(const char* sql) { return Statement(_db, sql); }

void Database::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied first, because the text belongs to SQLite and is freed before the throw.
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("database: " + message);
  }
}

}  // namespace vantorix::service
