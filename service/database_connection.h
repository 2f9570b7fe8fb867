#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorix::service {

// A statement prepared once on one connection and kept there, so a request
// pays for binding and running it only. Used by one thread at a time.
class Query {
 public:
  virtual ~Query() = default;
  // Parameters count from 1, as in SQL.
  virtual void bind(int index, std::string_view text) = 0;
  virtual void bind(int index, std::int64_t value) = 0;
  virtual void bindNull(int index) = 0;
  // Runs to the next row: true while there is one.
  virtual bool step() = 0;
  virtual std::string text(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual bool isNull(int column) const = 0;
  // Forgets the bound values and the rows, ready for the next use.
  virtual void reset() = 0;
};

// One open connection to the state database, with the statements prepared on
// it. Used by one thread at a time; the database's pool hands it out.
class Connection {
 public:
  virtual ~Connection() = default;
  // The statement for `sql`, prepared on first use. SQL names its parameters
  // ?1, ?2, ... in both dialects.
  virtual Query& query(const std::string& sql) = 0;
  // Runs fixed SQL text (schema, transaction control), several statements at once.
  virtual void exec(const std::string& sql) = 0;
  // False once the connection is lost: it is then dropped, not pooled again.
  virtual bool healthy() const = 0;
};

}  // namespace vantorix::service
