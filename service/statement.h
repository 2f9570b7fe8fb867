#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantorix::service {

// A prepared SQLite statement. Values are only ever bound, never spliced into
// the SQL text. Errors throw std::runtime_error.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Parameters count from 1, as in SQL.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);

  // Runs to the next row: true while there is one.
  bool step();
  std::string text(int column) const;
  std::int64_t integer(int column) const;

 private:
  [[noreturn]] void fail(const char* what) const;

  sqlite3* _db;
  sqlite3_stmt* _statement = nullptr;
};

}  // namespace vantorix::service
