/*
 * Takes one SQLite statement from preparation to release: bind fills its parameters, step moves to
 * a row, and text or integer read that row. Failures while preparing, binding or stepping throw
 * with the connection's latest message, so the connection must outlive the statement.
 */
#include "statement.h"

#include <sqlite3.h>

#include <stdexcept>

namespace vantorix::service {

Statement::Statement(sqlite3* db, const char* sql) : _db(db) {
  if (sqlite3_prepare_v2(_db, sql, -1, &_statement, nullptr) != SQLITE_OK) {
    fail("prepare");
  }
}

Statement::~Statement() { sqlite3_finalize(_statement); }

Statement::Statement(Statement&& other) noexcept : _db(other._db), _statement(other._statement) {
  // Finalizing null does nothing, so the moved-from destructor cannot release the statement a
  // second time.
  other._statement = nullptr;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, which therefore need not outlive this call.
  if (sqlite3_bind_text(_statement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail("bind");
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK) {
    fail("bind");
  }
  return *this;
}

bool Statement::step() {
  int result = sqlite3_step(_statement);
  if (result == SQLITE_ROW) {
    return true;
  }
  if (result == SQLITE_DONE) {
    return false;
  }
  fail("step");
}

std::string Statement::text(int column) const {
  // Asked for before the size, since this call may convert the value to UTF-8 and change its byte
  // count.
  const auto* data = sqlite3_column_text(_statement, column);
  int size = sqlite3_column_bytes(_statement, column);
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string();
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(_statement, column);
}

void Statement::fail(const char* what) const {
  throw std::runtime_error(std::string("database ") + what + ": " + sqlite3_errmsg(_db));
}

}  // namespace vantorix::service
