#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database_connection.h"
#include "statement.h"

namespace vantorix::service {

// The state every instance of the service shares: players, launch tokens,
// play-tests and the summaries of their recordings. SQLite (a file, the
// embedded default) and PostgreSQL implement it. Each statement borrows a
// connection from a pool, so worker threads never queue on one another, and
// each connection keeps its prepared statements. Every query with outside
// values goes through `prepare` and bound parameters; `exec` is for fixed
// SQL text only.
class Database {
 public:
  enum class Kind { sqlite, postgres };
  // Connections open at once; beyond them a statement waits for one to come
  // back, so a busy server never holds more of a PostgreSQL server's
  // connections than this.
  static constexpr std::size_t kMaxConnections = 32;

  // "postgresql://…" or "postgres://…" (libpq's address form), "sqlite:PATH",
  // or a plain path of an SQLite file. Connects once, so a wrong address
  // fails here. Does not migrate. Throws std::runtime_error, whose text shows
  // the address with its password masked.
  static std::unique_ptr<Database> open(const std::string& location);
  // The address with any password replaced by "***", for logs and errors.
  static std::string masked(const std::string& location);
  // `text` with the password of `location`, wherever it shows, as "***".
  static std::string hidePassword(std::string text, const std::string& location);

  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Kind kind() const { return _kind; }
  Statement prepare(const std::string& sql);
  void exec(const std::string& sql);

  // Brings the schema to the newest version this program knows, each step
  // once, under a lock that keeps two instances starting together from both
  // running it. Returns how many steps ran. Throws std::runtime_error, also
  // for a schema newer than this program.
  int migrate();
  static int newestSchemaVersion();

  // A number that changes with every committed write (any instance, any
  // process) that can make a launch token stop admitting, read without a
  // query: SQLite's moves with every commit, PostgreSQL's with the server's
  // notification of one. Nothing when the store cannot tell, as while
  // PostgreSQL's listening connection is down. Equal stamps mean no such
  // write was committed in between, so what was read at the first still
  // holds.
  virtual std::optional<std::uint32_t> changeStamp() { return std::nullopt; }
  // Moves the stamp on at once after this instance's own such write, which
  // its own checks must not wait to hear of (SQLite's counter already moved).
  virtual void ownChangeCommitted() {}

  // Where a statement's connection goes back when the statement ends.
  void giveBack(std::unique_ptr<Connection> connection);

 protected:
  explicit Database(Kind kind) : _kind(kind) {}
  virtual std::unique_ptr<Connection> connect() = 0;
  // Begins the transaction that migrates the schema, holding other
  // instances off it until that transaction ends.
  virtual void lockSchema(Connection& connection) = 0;
  // Opens a connection now so a bad address fails at once.
  void warmUp();

 private:
  std::unique_ptr<Connection> borrow();
  // A connection closed: another may open.
  void dropOne();

  Kind _kind;
  std::mutex _mutex;
  std::condition_variable _returned;
  std::vector<std::unique_ptr<Connection>> _idle;
  std::size_t _open = 0;
};

}  // namespace vantorix::service
