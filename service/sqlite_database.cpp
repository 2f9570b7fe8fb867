#include "sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>

namespace vantorix::service {
namespace {

class SqliteQuery : public Query {
 public:
  SqliteQuery(sqlite3* db, const std::string& sql) : _db(db) {
    if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &_statement, nullptr) != SQLITE_OK) {
      fail("prepare");
    }
  }
  ~SqliteQuery() override { sqlite3_finalize(_statement); }

  void bind(int index, std::string_view text) override {
    if (sqlite3_bind_text(_statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      fail("bind");
    }
  }
  void bind(int index, std::int64_t value) override {
    if (sqlite3_bind_int64(_statement, index, value) != SQLITE_OK) {
      fail("bind");
    }
  }
  void bindNull(int index) override {
    if (sqlite3_bind_null(_statement, index) != SQLITE_OK) {
      fail("bind");
    }
  }
  bool step() override {
    int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) {
      return true;
    }
    if (result == SQLITE_DONE) {
      return false;
    }
    fail("step");
  }
  std::string text(int column) const override {
    const auto* data = sqlite3_column_text(_statement, column);
    int size = sqlite3_column_bytes(_statement, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                : std::string();
  }
  std::int64_t integer(int column) const override {
    return sqlite3_column_int64(_statement, column);
  }
  bool isNull(int column) const override {
    return sqlite3_column_type(_statement, column) == SQLITE_NULL;
  }
  void reset() override {
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("database ") + what + ": " + sqlite3_errmsg(_db));
  }

  sqlite3* _db;
  sqlite3_stmt* _statement = nullptr;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(const std::filesystem::path& file) {
    // One thread at a time uses a connection, so SQLite's own locks are not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &_db, flags, nullptr) != SQLITE_OK) {
      std::string message = _db ? sqlite3_errmsg(_db) : "out of memory";
      sqlite3_close(_db);
      throw std::runtime_error("cannot open database " + file.string() + ": " + message);
    }
    // Password hashes and token digests live here: owner only, whatever the umask.
    ::chmod(file.c_str(), 0600);
    // The command line, a running server and its other connections use the
    // file at the same time.
    // Waits for another connection's commit up to 5 s, looking again every
    // quarter millisecond: SQLite's own timed wait sleeps up to 100 ms at a
    // time, so every token check behind a summary's short commit took that long.
    sqlite3_busy_handler(
        _db,
        [](void*, int tries) -> int {
          ::usleep(250);
          return tries < 20'000;
        },
        nullptr);
    // The default rollback journal, not write-ahead: that needs shared memory,
    // which a data folder on a shared file system does not give.
    exec("PRAGMA foreign_keys = ON");
  }
  ~SqliteConnection() override {
    _queries.clear();
    sqlite3_close(_db);
  }

  Query& query(const std::string& sql) override {
    auto& slot = _queries[sql];
    if (!slot) {
      slot = std::make_unique<SqliteQuery>(_db, sql);
    }
    return *slot;
  }
  void exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error("database: " + message);
    }
  }
  bool healthy() const override { return true; }

 private:
  sqlite3* _db = nullptr;
  std::map<std::string, std::unique_ptr<SqliteQuery>> _queries;
};

}  // namespace

SqliteDatabase::SqliteDatabase(std::filesystem::path file)
    : Database(Kind::sqlite), _file(std::move(file)) {
  warmUp();
  // Closing a descriptor of the file drops this process's locks on it, so
  // this one stays open until the database closes, when no lock is held.
  _stampFd = ::open(_file.c_str(), O_RDONLY | O_CLOEXEC);
}

SqliteDatabase::~SqliteDatabase() {
  if (_stampFd >= 0) {
    ::close(_stampFd);
  }
}

std::optional<std::uint32_t> SqliteDatabase::changeStamp() {
  // Bytes 18 and 19 are the write and read versions (2 for write-ahead
  // logging, where the counter stays put), 24 to 27 the change counter.
  // A commit writes the counter before it completes, so an unchanged
  // counter read here means no commit completed since it was last seen.
  unsigned char header[10];
  if (_stampFd < 0 || ::pread(_stampFd, header, sizeof header, 18) != sizeof header ||
      header[0] != 1 || header[1] != 1) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(header[6]) << 24 | static_cast<std::uint32_t>(header[7]) << 16 |
         static_cast<std::uint32_t>(header[8]) << 8 | header[9];
}

std::unique_ptr<Connection> SqliteDatabase::connect() {
  return std::make_unique<SqliteConnection>(_file);
}

void SqliteDatabase::lockSchema(Connection& connection) {
  // Takes the file's write lock at once: a second instance waits here.
  connection.exec("BEGIN IMMEDIATE");
}

}  // namespace vantorix::service
