#include "database.h"

#include <chrono>
#include <stdexcept>

#include "postgres_database.h"
#include "sqlite_database.h"

namespace vantorix::service {
namespace {

// Each step of the schema, in order; a step never changes once released,
// since databases out there have run it. SQL common to both dialects unless
// they must differ.
struct Migration {
  const char* common;
  const char* sqliteOnly = "";
  const char* postgresOnly = "";
};

const Migration kMigrations[] = {
    // 1: players, launch tokens and play-tests, as the first releases made
    // them (an SQLite file from then already has them).
    {"CREATE TABLE IF NOT EXISTS players ("
     "  id TEXT PRIMARY KEY,"
     "  name TEXT NOT NULL UNIQUE,"
     "  password_hash TEXT NOT NULL);"
     "CREATE TABLE IF NOT EXISTS launch_tokens ("
     "  digest TEXT PRIMARY KEY,"
     "  player_id TEXT NOT NULL REFERENCES players(id),"
     "  expires_at BIGINT NOT NULL);"
     "CREATE TABLE IF NOT EXISTS playtests ("
     "  id TEXT PRIMARY KEY,"
     "  player_id TEXT NOT NULL REFERENCES players(id),"
     "  created_at BIGINT NOT NULL);",
     ""},
    // 2: the index of play-tests (each recording's summary and a play-test's
    // length, so the list reads no recording), tokens tied to their
    // play-test so that deleting it revokes them, the deleted play-tests whose
    // upload addresses must answer 404, an order for play-tests made
    // in the same second, and secrets the instances share.
    {"ALTER TABLE playtests ADD COLUMN seq BIGINT NOT NULL DEFAULT 0;"
     "ALTER TABLE playtests ADD COLUMN length_ms BIGINT NOT NULL DEFAULT 0;"
     "ALTER TABLE launch_tokens ADD COLUMN playtest_id TEXT;"
     "CREATE INDEX launch_tokens_by_playtest ON launch_tokens (playtest_id);"
     "CREATE INDEX launch_tokens_by_player ON launch_tokens (player_id);"
     "CREATE INDEX playtests_by_created ON playtests (created_at, seq);"
     "CREATE INDEX playtests_by_length ON playtests (length_ms, created_at, seq);"
     "CREATE INDEX playtests_by_player ON playtests (player_id, created_at, seq);"
     "CREATE TABLE recording_summaries ("
     "  playtest_id TEXT NOT NULL,"
     "  stream TEXT NOT NULL,"
     "  size BIGINT NOT NULL,"
     "  last_upload_at BIGINT,"
     "  event_count BIGINT NOT NULL,"
     "  duration_ms BIGINT NOT NULL,"
     "  right_kind BIGINT NOT NULL,"
     "  whole BIGINT NOT NULL,"
     "  first_finding TEXT NOT NULL,"
     "  tag TEXT NOT NULL,"
     "  summarised_at BIGINT NOT NULL,"
     "  PRIMARY KEY (playtest_id, stream));"
     "CREATE TABLE deleted_playtests ("
     "  id TEXT PRIMARY KEY,"
     "  deleted_at BIGINT NOT NULL);"
     "CREATE TABLE service_secrets ("
     "  name TEXT PRIMARY KEY,"
     "  value TEXT NOT NULL);",
     // Play-tests made so far keep the order they were made in.
     "UPDATE playtests SET seq = rowid;"},
    // 3: every instance keeps the tokens it found valid in memory and must
    // hear at once when one may have stopped admitting. A trigger tells the
    // listening instances at the commit of any change that can do that, so
    // no writer can forget to. SQLite needs none: its file change counter
    // moves with every commit.
    {"", "",
     "CREATE FUNCTION vantorix_notify_launch_tokens() RETURNS trigger"
     "  LANGUAGE plpgsql AS $$ BEGIN"
     "    PERFORM pg_notify('vantorix_launch_tokens', '');"
     "    RETURN NULL;"
     "  END $$;"
     "CREATE TRIGGER launch_tokens_changed AFTER UPDATE OR DELETE OR TRUNCATE"
     "  ON launch_tokens FOR EACH STATEMENT EXECUTE FUNCTION vantorix_notify_launch_tokens();"
     "CREATE TRIGGER playtests_deleted AFTER DELETE OR TRUNCATE"
     "  ON playtests FOR EACH STATEMENT EXECUTE FUNCTION vantorix_notify_launch_tokens();"
     "CREATE TRIGGER players_deleted AFTER DELETE OR TRUNCATE"
     "  ON players FOR EACH STATEMENT EXECUTE FUNCTION vantorix_notify_launch_tokens();"},
};

constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "  version BIGINT PRIMARY KEY,"
    "  applied_at BIGINT NOT NULL)";

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::unique_ptr<Database> Database::open(const std::string& location) {
  if (startsWith(location, "postgresql://") || startsWith(location, "postgres://")) {
    return std::make_unique<PostgresDatabase>(location);
  }
  std::string path = startsWith(location, "sqlite:") ? location.substr(7) : location;
  if (path.empty() || path.find("://") != std::string::npos) {
    throw std::runtime_error("unknown database address " + masked(location) +
                             " (postgresql://…, sqlite:PATH or a path)");
  }
  return std::make_unique<SqliteDatabase>(path);
}

namespace {

// Where the passwords lie in an address: user:PASSWORD@ and password=PASSWORD.
std::vector<std::pair<std::size_t, std::size_t>> passwordSpans(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (auto scheme = text.find("://"); scheme != std::string::npos) {
    auto authorityEnd = text.find_first_of("/?#", scheme + 3);
    auto at = text.rfind('@', authorityEnd == std::string::npos ? text.size() : authorityEnd);
    auto colon = text.find(':', scheme + 3);
    if (at != std::string::npos && at > scheme + 3 && colon < at) {
      spans.emplace_back(colon + 1, at - colon - 1);
    }
  }
  for (std::size_t at = text.find("password="); at != std::string::npos;
       at = text.find("password=", at + 1)) {
    auto start = at + 9;
    auto end = text.find_first_of("& ", start);
    spans.emplace_back(start, (end == std::string::npos ? text.size() : end) - start);
  }
  return spans;
}

}  // namespace

std::string Database::masked(const std::string& location) {
  std::string text = location;
  auto spans = passwordSpans(location);
  // From the back, so the earlier places stay where they were.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    text.replace(it->first, it->second, "***");
  }
  return text;
}

std::string Database::hidePassword(std::string text, const std::string& location) {
  for (const auto& [start, length] : passwordSpans(location)) {
    const std::string password = location.substr(start, length);
    if (password.empty()) continue;
    for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at)) {
      text.replace(at, password.size(), "***");
      at += 3;
    }
  }
  return text;
}

Statement Database::prepare(const std::string& sql) { return Statement(*this, borrow(), sql); }

void Database::exec(const std::string& sql) {
  auto connection = borrow();
  connection->exec(sql);
  giveBack(std::move(connection));
}

int Database::newestSchemaVersion() { return static_cast<int>(std::size(kMigrations)); }

int Database::migrate() {
  auto connection = borrow();
  lockSchema(*connection);
  int ran = 0;
  try {
    connection->exec(kVersionTable);
    Query& current = connection->query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    current.step();
    const int version = static_cast<int>(current.integer(0));
    current.reset();
    if (version > newestSchemaVersion()) {
      throw std::runtime_error("the database's schema is at version " + std::to_string(version) +
                               ", newer than this program knows (" +
                               std::to_string(newestSchemaVersion()) + ")");
    }
    for (int next = version + 1; next <= newestSchemaVersion(); ++next) {
      const Migration& step = kMigrations[next - 1];
      if (*step.common) {
        connection->exec(step.common);
      }
      if (_kind == Kind::sqlite && *step.sqliteOnly) {
        connection->exec(step.sqliteOnly);
      }
      if (_kind == Kind::postgres && *step.postgresOnly) {
        connection->exec(step.postgresOnly);
      }
      Query& record =
          connection->query("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)");
      record.bind(1, static_cast<std::int64_t>(next));
      record.bind(2, nowSeconds());
      record.step();
      record.reset();
      ++ran;
    }
    connection->exec("COMMIT");
  } catch (...) {
    try {
      connection->exec("ROLLBACK");
      giveBack(std::move(connection));
    } catch (const std::exception&) {
      // The connection is dropped; the first error is the one to tell.
      connection.reset();
      dropOne();
    }
    throw;
  }
  giveBack(std::move(connection));
  return ran;
}

void Database::warmUp() { giveBack(borrow()); }

std::unique_ptr<Connection> Database::borrow() {
  {
    std::unique_lock lock(_mutex);
    const bool free = _returned.wait_for(lock, std::chrono::seconds(10), [this] {
      return !_idle.empty() || _open < kMaxConnections;
    });
    if (!free) {
      throw std::runtime_error("database: every connection stayed in use for 10 s");
    }
    if (!_idle.empty()) {
      auto connection = std::move(_idle.back());
      _idle.pop_back();
      return connection;
    }
    ++_open;
  }
  try {
    return connect();
  } catch (...) {
    dropOne();
    throw;
  }
}

void Database::dropOne() {
  {
    std::lock_guard lock(_mutex);
    --_open;
  }
  _returned.notify_one();
}

void Database::giveBack(std::unique_ptr<Connection> connection) {
  if (!connection->healthy()) {
    connection.reset();
    dropOne();
    return;
  }
  {
    std::lock_guard lock(_mutex);
    _idle.push_back(std::move(connection));
  }
  _returned.notify_one();
}

}  // namespace vantorix::service
