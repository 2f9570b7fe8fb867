#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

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
  ~PostgresDatabase() override;

  // Moves on with every notification that a launch token may have stopped
  // admitting, and with every (re)connection of the listening connection;
  // nothing while that connection is not listening, since a change made then
  // would go unheard.
  std::optional<std::uint32_t> changeStamp() override;
  void ownChangeCommitted() override { ++_stamp; }

 protected:
  std::unique_ptr<Connection> connect() override;
  void lockSchema(Connection& connection) override;

 private:
  // Keeps one connection listening for those notifications, reconnecting
  // after a loss, until `_stopping`.
  void listen();
  // Waits on the connection's socket (or on the stop pipe) for input;
  // returns false once the connection is lost or on stop.
  bool hear(void* connection);

  std::string _url;
  std::atomic<bool> _listening{false};
  std::atomic<std::uint32_t> _stamp{0};
  std::atomic<bool> _stopping{false};
  // Written to on stop, so the listener leaves its wait at once.
  int _wake[2] = {-1, -1};
  std::thread _listener;
};

}  // namespace vantorix::service
