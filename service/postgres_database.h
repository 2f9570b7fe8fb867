#pragma once

#include <string>

#include "database.h"

namespace vantorix::service {

// The state in a PostgreSQL server, reached through libpq, so that several
// instances of the service share it. The address is libpq's URI form,
// postgresql://USER:PASSWORD@HOST:PORT/NAME?…; the password may instead
// come from libpq's own PGPASSWORD or PGPASSFILE.
class PostgresDatabase : public Database {
 public:
  // Connects once. Throws std::runtime_error; its text shows the address
  // with its password masked.
  explicit PostgresDatabase(std::string url);

 protected:
  std::unique_ptr<Connection> connect() override;
  void lockSchema(Connection& connection) override;

 private:
  std::string _url;
};

}  // namespace vantorix::service
