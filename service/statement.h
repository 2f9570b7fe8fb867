#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "database_connection.h"

namespace vantorix::service {

class Database;

// A prepared statement on a connection borrowed from the database's pool for
// as long as this lives. Values are only ever bound, never spliced into the
// SQL text. Errors throw std::runtime_error.
class Statement {
 public:
  Statement(Database& db, std::unique_ptr<Connection> connection, const std::string& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Parameters count from 1, as in SQL.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  // Nothing for an empty optional.
  Statement& bindNull(int index);

  // Runs to the next row: true while there is one.
  bool step();
  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  Database* _db;
  std::unique_ptr<Connection> _connection;
  Query* _query;
};

}  // namespace vantorix::service
