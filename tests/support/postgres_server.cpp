/*
 * Starts a PostgreSQL server through the project's script and reads its URL and password from
 * files in the temporary folder. newDatabase() then creates databases on it through libpq, so
 * tests can share one server and still keep their data apart.
 */
#include "support/postgres_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vantorix::test {
namespace {

// Three steps up from this source file: support, tests, then the root that holds scripts.
const std::string kScript =
    (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
     "postgres")
        .string();

// The server stops by itself should this process die before stopping it.
int run(const std::string& action, const std::filesystem::path& dir) {
  const std::string command = "POSTGRES_OWNER=" + std::to_string(::getpid()) + " '" + kScript +
                              "' " + action + " '" + dir.string() + "' >/dev/null";
  // Zero only if the script ran and succeeded.
  return std::system(command.c_str());
}

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

PostgresServer::PostgresServer() : _dir("vantorix-pg") {
  if (run("start", _dir.path()) != 0) {
    throw std::runtime_error("the PostgreSQL server did not start (scripts/postgres start)");
  }
  const std::string line = firstLine(_dir / "database.env");
  // Cuts at the first "=", so any later one within the URL is kept.
  _url = line.substr(line.find('=') + 1);
  _password = firstLine(_dir / "password");
}

PostgresServer::~PostgresServer() { run("stop", _dir.path()); }

PostgresServer& PostgresServer::shared() {
  // Started by the first call and stopped at normal process exit.
  static PostgresServer server;
  return server;
}

std::string PostgresServer::newDatabase() {
  // The process id keeps parallel test processes apart, the counter the calls within one:
  // test_41_1, then test_41_2.
  const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++_databases);
  PGconn* connection = PQconnectdb(_url.c_str());
  PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
  // A failed connection ends up here too: PQexec then returns null, whose status counts as a fatal
  // error.
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  PQfinish(connection);
  if (!ok) {
    throw std::runtime_error("cannot create the test database " + name);
  }
  // Replaces what follows the last slash, so a URL ending in /postgres would end in /test_41_1.
  return _url.substr(0, _url.rfind('/') + 1) + name;
}

}  // namespace vantorix::test
