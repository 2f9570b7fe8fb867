#include "postgres_database.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vantorix::service {
namespace {

// Any number will do, as long as every instance takes the same one.
constexpr const char* kSchemaLockKey = "7346218809";
// The channel the schema's triggers notify when a launch token may have
// stopped admitting.
constexpr const char* kTokensChannel = "vantorix_launch_tokens";
// Between attempts to listen again after the server went away.
constexpr int kRelistenMs = 500;

// PostgreSQL names parameters $1, $2, …: the shared SQL's ?1, ?2, … become those.
std::string dollarParameters(const std::string& sql, int& count) {
  std::string out;
  count = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '?' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      out += '$';
      int number = 0;
      while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
        number = number * 10 + (sql[++i] - '0');
        out += sql[i];
      }
      count = std::max(count, number);
    } else {
      out += sql[i];
    }
  }
  return out;
}

// libpq's message as one line.
std::string messageOf(const char* text) {
  std::string message;
  // Every error is one line: libpq's hints on lines of their own join it.
  for (const char* c = text ? text : "unknown error"; *c; ++c) {
    if (*c == '\n' || *c == '\t') {
      if (!message.empty() && message.back() != ' ') message += ' ';
    } else {
      message += *c;
    }
  }
  while (!message.empty() && message.back() == ' ') {
    message.pop_back();
  }
  return message;
}

class PostgresQuery : public Query {
 public:
  PostgresQuery(PGconn* connection, std::string name, int parameterCount)
      : _connection(connection), _name(std::move(name)), _values(parameterCount) {}
  ~PostgresQuery() override { PQclear(_result); }

  void bind(int index, std::string_view text) override { slot(index) = std::string(text); }
  void bind(int index, std::int64_t value) override { slot(index) = std::to_string(value); }
  void bindNull(int index) override { slot(index).reset(); }

  bool step() override {
    if (!_result) {
      run();
    }
    return ++_row < PQntuples(_result);
  }
  std::string text(int column) const override {
    return std::string(PQgetvalue(_result, _row, column),
                       static_cast<std::size_t>(PQgetlength(_result, _row, column)));
  }
  std::int64_t integer(int column) const override {
    const char* value = PQgetvalue(_result, _row, column);
    const char* end = value + PQgetlength(_result, _row, column);
    std::int64_t number = 0;
    std::from_chars(value, end, number);
    return number;
  }
  bool isNull(int column) const override { return PQgetisnull(_result, _row, column) == 1; }
  void reset() override {
    PQclear(_result);
    _result = nullptr;
    _row = -1;
    for (auto& value : _values) value.reset();
  }

 private:
  std::optional<std::string>& slot(int index) {
    if (index < 1 || index > static_cast<int>(_values.size())) {
      throw std::runtime_error("database bind: no parameter " + std::to_string(index));
    }
    return _values[static_cast<std::size_t>(index - 1)];
  }

  void run() {
    std::vector<const char*> values;
    for (const auto& value : _values) {
      values.push_back(value ? value->c_str() : nullptr);
    }
    _result = PQexecPrepared(_connection, _name.c_str(), static_cast<int>(values.size()),
                             values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(_result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      std::string message = messageOf(PQresultErrorMessage(_result));
      PQclear(_result);
      _result = nullptr;
      throw std::runtime_error("database: " + message);
    }
  }

  PGconn* _connection;
  std::string _name;
  std::vector<std::optional<std::string>> _values;
  PGresult* _result = nullptr;
  int _row = -1;
};

class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(const std::string& url) {
    // A server that never answers fails the start instead of hanging it; an
    // address with its own connect_timeout keeps that.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"10", url.c_str(), nullptr};
    _connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(_connection) != CONNECTION_OK) {
      // libpq may quote the part of the address it could not read.
      std::string message = Database::hidePassword(messageOf(PQerrorMessage(_connection)), url);
      PQfinish(_connection);
      throw std::runtime_error("cannot connect to the database " + Database::masked(url) + ": " +
                               message);
    }
    // Notices (such as "relation already exists, skipping") are not for the log.
    PQsetNoticeProcessor(_connection, [](void*, const char*) {}, nullptr);
  }
  ~PostgresConnection() override {
    _queries.clear();
    if (_connection) PQfinish(_connection);
  }

  Query& query(const std::string& sql) override {
    auto& slot = _queries[sql];
    if (!slot) {
      int count = 0;
      const std::string text = dollarParameters(sql, count);
      const std::string name = "q" + std::to_string(_queries.size());
      PGresult* prepared = PQprepare(_connection, name.c_str(), text.c_str(), 0, nullptr);
      const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
      std::string message = ok ? "" : messageOf(PQresultErrorMessage(prepared));
      PQclear(prepared);
      if (!ok) {
        _queries.erase(sql);
        throw std::runtime_error("database prepare: " + message);
      }
      slot = std::make_unique<PostgresQuery>(_connection, name, count);
    }
    return *slot;
  }
  void exec(const std::string& sql) override {
    PGresult* result = PQexec(_connection, sql.c_str());
    const auto status = PQresultStatus(result);
    std::string message = messageOf(PQresultErrorMessage(result));
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw std::runtime_error("database: " + message);
    }
  }
  bool healthy() const override { return PQstatus(_connection) == CONNECTION_OK; }
  // Hands the connection over to the caller, who finishes it.
  PGconn* release() {
    _queries.clear();
    return std::exchange(_connection, nullptr);
  }

 private:
  PGconn* _connection;
  std::map<std::string, std::unique_ptr<PostgresQuery>> _queries;
};

}  // namespace

PostgresDatabase::PostgresDatabase(std::string url)
    : Database(Kind::postgres), _url(std::move(url)) {
  warmUp();
  if (pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("database: cannot make the listener's stop pipe");
  }
  _listener = std::thread([this] { listen(); });
}

PostgresDatabase::~PostgresDatabase() {
  _stopping = true;
  const char stop = 1;
  [[maybe_unused]] const auto written = write(_wake[1], &stop, 1);
  _listener.join();
  close(_wake[0]);
  close(_wake[1]);
}

std::optional<std::uint32_t> PostgresDatabase::changeStamp() {
  // The stamp first: a drop in between only makes it look older.
  const std::uint32_t stamp = _stamp.load();
  if (!_listening.load()) {
    return std::nullopt;
  }
  return stamp;
}

void PostgresDatabase::listen() {
  while (!_stopping) {
    PGconn* connection = nullptr;
    try {
      PostgresConnection opened(_url);
      opened.exec(std::string("LISTEN ") + kTokensChannel);
      // Whatever was remembered before this LISTEN took effect may have
      // missed a notification.
      ++_stamp;
      _listening = true;
      connection = opened.release();
    } catch (const std::exception&) {
      // Not listening: every check reads the database until this works.
    }
    if (connection) {
      // Notifications read along with the LISTEN's answer count as well.
      do {
        bool notified = false;
        while (PGnotify* notice = PQnotifies(connection)) {
          notified = true;
          PQfreemem(notice);
        }
        if (notified) ++_stamp;
      } while (hear(connection));
      _listening = false;
      PQfinish(connection);
    }
    if (!_stopping) {
      pollfd stop{_wake[0], POLLIN, 0};
      poll(&stop, 1, kRelistenMs);
    }
  }
}

bool PostgresDatabase::hear(void* opaque) {
  auto* connection = static_cast<PGconn*>(opaque);
  pollfd waits[2] = {{PQsocket(connection), POLLIN, 0}, {_wake[0], POLLIN, 0}};
  while (!_stopping) {
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waits[1].revents != 0) return false;
    if (waits[0].revents != 0) {
      return PQconsumeInput(connection) == 1 && PQstatus(connection) == CONNECTION_OK;
    }
  }
  return false;
}

std::unique_ptr<Connection> PostgresDatabase::connect() {
  return std::make_unique<PostgresConnection>(_url);
}

void PostgresDatabase::lockSchema(Connection& connection) {
  // Held until the migrating transaction ends, by commit or rollback alike.
  connection.exec(std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")");
}

}  // namespace vantorix::service
