#pragma once

#include <string>

#include "support/temp_directory.h"

namespace vantorix::test {

// A real PostgreSQL server on loopback, started by scripts/postgres in a fresh
// temporary folder (start-up bounded by the script) and stopped, folder and
// all, when this goes. Each test takes a database of its own from it.
class PostgresServer {
 public:
  // Throws std::runtime_error when the server does not come up.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The one server of this test program, started on first use.
  static PostgresServer& shared();

  // The address of a new, empty database, password included.
  std::string newDatabase();
  // The server's password, made fresh by every start; tests look for it
  // where it must never be.
  const std::string& password() const { return _password; }

 private:
  TempDirectory _dir;
  std::string _url;
  std::string _password;
  int _databases = 0;
};

}  // namespace vantorix::test
