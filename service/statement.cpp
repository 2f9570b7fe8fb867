/*
 * Lends one pooled connection and its query to a caller: the constructor takes the connection, the
 * calls in between forward to the query, and the destructor hands the connection back.
 */
#include "statement.h"

#include "database.h"

namespace vantorix::service {

Statement::Statement(Database& db, std::unique_ptr<Connection> connection, const std::string& sql)
    : _db(&db), _connection(std::move(connection)), _query(nullptr) {
  try {
    // A constructor that throws gets no destructor call, so the connection must be returned here.
    _query = &_connection->query(sql);
  } catch (...) {
    // The connection itself is sound (or the pool finds out it is not).
    _db->giveBack(std::move(_connection));
    throw;
  }
}

Statement::~Statement() {
  // Null after a move: the new owner returns the connection.
  if (!_connection) {
    return;
  }
  // Must come before the return, since a connection may keep its queries for the next borrower.
  _query->reset();
  _db->giveBack(std::move(_connection));
}

Statement::Statement(Statement&& other) noexcept
    : _db(other._db), _connection(std::move(other._connection)), _query(other._query) {}

Statement& Statement::bind(int index, std::string_view text) {
  _query->bind(index, text);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  _query->bind(index, value);
  return *this;
}

Statement& Statement::bindNull(int index) {
  _query->bindNull(index);
  return *this;
}

bool Statement::step() { return _query->step(); }
std::string Statement::text(int column) const { return _query->text(column); }
std::int64_t Statement::integer(int column) const { return _query->integer(column); }
bool Statement::isNull(int column) const { return _query->isNull(column); }

}  // namespace vantorix::service
