// The state store's cases, run against SQLite (this program) and against the
// project's PostgreSQL server (the same file built with
// VANTORIX_STATE_STORE_POSTGRES, labelled heavy).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "database.h"
#include "event_file_checker.h"
#include "service.h"
#include "support/postgres_server.h"
#include "support/temp_directory.h"

namespace vantorix::service {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Waits, bounded, until the database reports a change stamp that `accepts`;
// PostgreSQL's moves when the server's notification arrives, a few
// milliseconds after the commit.
bool untilStamp(Database& db,
                const std::function<bool(std::optional<std::uint32_t>)>& accepts) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!accepts(db.changeStamp())) {
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool untilStampMovesFrom(Database& db, std::optional<std::uint32_t> before) {
  return untilStamp(db, [before](auto stamp) { return stamp && stamp != before; });
}

std::vector<std::string> ids(const std::vector<ListedPlaytest>& listed) {
  std::vector<std::string> out;
  for (const auto& row : listed) out.push_back(row.playtest.id);
  return out;
}

class StateStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    _location = isPostgres() ? test::PostgresServer::shared().newDatabase()
                             : (_root / "state.sqlite3").string();
    _settings.dataDir = _root / "data";
    _settings.database = _location;
  }

  bool isPostgres() const { return std::string(GetParam()) == "postgres"; }

  Service& service() {
    if (!_service) _service = std::make_unique<Service>(_settings);
    return *_service;
  }

  test::TempDirectory _root{"vstate"};
  std::string _location;
  Settings _settings;
  std::unique_ptr<Service> _service;
};

TEST_P(StateStoreTest, MigratesOnceAndRefusesASchemaFromTheFuture) {
  auto first = Database::open(_location);
  EXPECT_EQ(first->migrate(), Database::newestSchemaVersion());
  EXPECT_EQ(first->migrate(), 0) << "each step runs once";
  first->exec("INSERT INTO schema_migrations (version, applied_at) VALUES (999, 0)");
  try {
    Database::open(_location)->migrate();
    FAIL() << "a newer schema was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("schema is at version 999, newer than this program knows"));
  }
}

TEST_P(StateStoreTest, InstancesStartingTogetherMigrateOnce) {
  std::vector<std::unique_ptr<Database>> databases;
  for (int i = 0; i < 4; ++i) databases.push_back(Database::open(_location));
  std::atomic<int> steps{0};
  std::vector<std::thread> starts;
  for (auto& db : databases) {
    starts.emplace_back([&steps, &db] { steps += db->migrate(); });
  }
  for (auto& start : starts) start.join();
  EXPECT_EQ(steps, Database::newestSchemaVersion());
}

TEST_P(StateStoreTest, PlayersAreListedCheckedAndRemovedWithTheirTokens) {
  auto& players = service().players();
  Player bob = players.add("bob", "bob's password");
  Player alice = players.add("alice", "alice's password");
  EXPECT_THROW(players.add("alice", "again"), std::runtime_error);
  ASSERT_EQ(players.list().size(), 2u);
  EXPECT_EQ(players.list()[0].name, "alice");
  EXPECT_EQ(players.findById(bob.id)->name, "bob");
  EXPECT_TRUE(players.checkPassword("alice", "alice's password"));
  EXPECT_FALSE(players.checkPassword("alice", "bob's password"));

  const std::int64_t now = Service::nowSeconds();
  std::string token = service().tokens().issue(bob.id, now + 60);
  EXPECT_TRUE(service().tokens().isValid(token, now));
  EXPECT_FALSE(service().tokens().isValid(token, now + 60)) << "expired";
  players.remove("bob");
  EXPECT_FALSE(service().tokens().isValid(token, now));
  EXPECT_FALSE(players.find("bob"));
  EXPECT_FALSE(players.checkPassword("bob", "bob's password"));
  EXPECT_THROW(players.remove("bob"), std::runtime_error);

  service().startPlaytest("alice");
  try {
    players.remove("alice");
    FAIL() << "a player with play-tests was removed";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("player alice still has 1 play-test"));
  }
  EXPECT_TRUE(players.find("alice"));
}

// A 256 MiB upload read whole cost the summariser gigabytes: it walks the
// file a piece at a time and still says what the whole-file checker says.
TEST(RecordingSummary, IsMadeAPieceAtATimeAndKeepsTheCheckersFirstFinding) {
  std::string game = "GEV\n1\n";
  for (int i = 0; i < 40'000; ++i) {
    if (i == 30'000) game += "not an event\n";
    game += "{\"a\": \"step " + std::to_string(i) + "\", \"e\": \"tick\", \"t\": " +
            std::to_string(i * 10) + "}\n";
  }
  std::size_t largestRead = 0;
  const auto readAt = [&](std::uint64_t offset, char* data, std::size_t length) -> std::size_t {
    largestRead = std::max(largestRead, length);
    const std::size_t got = std::min<std::uint64_t>(length, game.size() - offset);
    std::memcpy(data, game.data() + offset, got);
    return got;
  };
  const RecordingSummary summary = RecordingSummary::of("game", readAt, game.size());
  EXPECT_LT(largestRead, game.size() / 8) << "the file was read whole";

  const auto report =
      evt::EventFileChecker::check(evt::EventFile(std::vector<std::uint8_t>(game.begin(), game.end())));
  ASSERT_FALSE(report.damages.empty());
  EXPECT_EQ(summary.size, game.size());
  EXPECT_EQ(summary.eventCount, report.eventCount);
  EXPECT_EQ(summary.durationMs, report.durationMs);
  EXPECT_TRUE(summary.rightKind);
  EXPECT_FALSE(summary.whole);
  EXPECT_EQ(summary.firstFinding, "offset " + std::to_string(report.damages.front().offset) + ": " +
                                      report.damages.front().message);
  EXPECT_FALSE(RecordingSummary::of("input", game).rightKind);
}

TEST_P(StateStoreTest, DeletingAPlaytestRevokesItsTokensAndForgetsItsSummaries) {
  service().players().add("carol", "pw");
  PlaytestStart kept = service().startPlaytest("carol");
  PlaytestStart gone = service().startPlaytest("carol");
  RecordingSummary summary = RecordingSummary::of("game", "GEV\n1\n");
  service().summaries().record(gone.playtest.id, summary);
  const std::int64_t now = Service::nowSeconds();

  service().deletePlaytest(gone.playtest.id);
  EXPECT_FALSE(service().tokens().isValid(gone.launchToken, now));
  EXPECT_TRUE(service().tokens().isValid(kept.launchToken, now));
  EXPECT_FALSE(service().playtests().find(gone.playtest.id));
  EXPECT_TRUE(service().playtests().wasDeleted(gone.playtest.id));
  EXPECT_FALSE(service().playtests().wasDeleted(kept.playtest.id));
  EXPECT_TRUE(service().summaries().forPlaytest(gone.playtest.id).empty());
  EXPECT_THROW(service().deletePlaytest(gone.playtest.id), std::runtime_error);
}

// Checks may be answered from memory: a deletion through another instance on
// the same database must still stop the token at that instance's next check.
TEST_P(StateStoreTest, ATokenCheckedOftenStopsAtOnceWhenAnotherInstanceDeletesItsPlaytest) {
  Settings second = _settings;
  second.dataDir = _root / "other-data";
  service().players().add("dave", "pw");
  PlaytestStart deleted = service().startPlaytest("dave");
  PlaytestStart later = service().startPlaytest("dave");
  const std::int64_t now = Service::nowSeconds();
  Database& db = service().database();
  ASSERT_TRUE(untilStamp(db, [](auto stamp) { return stamp.has_value(); }))
      << "checks are answered from memory on both stores";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(service().tokens().isValid(deleted.launchToken, now));
    ASSERT_TRUE(service().tokens().isValid(later.launchToken, now));
  }
  EXPECT_FALSE(service().tokens().isValid(deleted.launchToken, deleted.playtest.createdAt + 86400 * 365))
      << "a remembered token still expires";

  Service other(second);
  auto before = db.changeStamp();
  other.deletePlaytest(deleted.playtest.id);
  ASSERT_TRUE(untilStampMovesFrom(db, before));
  EXPECT_FALSE(service().tokens().isValid(deleted.launchToken, now));
  EXPECT_TRUE(service().tokens().isValid(later.launchToken, now));
  before = db.changeStamp();
  other.deletePlaytest(later.playtest.id);
  ASSERT_TRUE(untilStampMovesFrom(db, before));
  EXPECT_FALSE(service().tokens().isValid(later.launchToken, now));
}

TEST_P(StateStoreTest, ListingPagesSearchesAndSortsFromTheSummariesAlone) {
  for (const char* name : {"dora", "dora_100%", "erik"}) service().players().add(name, "pw");
  std::vector<std::string> made;
  for (const char* name : {"dora", "erik", "dora_100%", "erik"}) {
    made.push_back(service().startPlaytest(name).playtest.id);
  }
  auto& summaries = service().summaries();
  RecordingSummary longer;
  longer.stream = "game";
  longer.size = 4 << 20;
  longer.durationMs = 90'000;
  longer.eventCount = 12;
  longer.whole = true;
  longer.rightKind = true;
  longer.lastUploadAt = 1'700'000'000;
  longer.tag = "v1";
  summaries.record(made[1], longer);
  RecordingSummary shorter = longer;
  shorter.stream = "input";
  shorter.durationMs = 5'000;
  shorter.whole = false;
  shorter.firstFinding = "offset 8: cut short";
  shorter.lastUploadAt.reset();
  summaries.record(made[2], shorter);
  longer.tag = "v2";
  summaries.record(made[1], longer);

  auto& playtests = service().playtests();
  EXPECT_THAT(ids(playtests.listing({})), ElementsAre(made[3], made[2], made[1], made[0]))
      << "newest first, also within one second";
  PlaytestQuery longest;
  longest.sort = PlaytestQuery::Sort::longest;
  EXPECT_THAT(ids(playtests.listing(longest)), ElementsAre(made[1], made[2], made[3], made[0]));
  PlaytestQuery page;
  page.offset = 1;
  page.limit = 2;
  EXPECT_THAT(ids(playtests.listing(page)), ElementsAre(made[2], made[1]));

  struct Search {
    PlaytestQuery::Match match;
    const char* player;
    std::vector<std::string> found;
  };
  const Search searches[] = {
      {PlaytestQuery::Match::exactPlayer, "dora", {made[0]}},
      {PlaytestQuery::Match::playerContains, "DOR", {made[2], made[0]}},
      {PlaytestQuery::Match::playerContains, "0%", {made[2]}},
      {PlaytestQuery::Match::playerContains, "a_", {made[2]}},
      {PlaytestQuery::Match::playerContains, "%", {made[2]}},
      {PlaytestQuery::Match::playerContains, "zed", {}},
  };
  for (const auto& search : searches) {
    SCOPED_TRACE(search.player);
    PlaytestQuery query;
    query.match = search.match;
    query.player = search.player;
    EXPECT_EQ(ids(playtests.listing(query)), search.found);
  }

  auto rows = playtests.listing(longest);
  EXPECT_EQ(rows[0].playerName, "erik");
  EXPECT_EQ(rows[0].playtest.lengthMs, 90'000);
  ASSERT_EQ(rows[0].files.size(), 1u);
  EXPECT_EQ(rows[0].files[0].size, 4u << 20);
  EXPECT_EQ(rows[0].files[0].lastUploadAt, 1'700'000'000);
  ASSERT_EQ(rows[1].files.size(), 1u);
  EXPECT_EQ(rows[1].files[0].stream, "input");
  EXPECT_FALSE(rows[1].files[0].whole);
  EXPECT_EQ(rows[1].files[0].firstFinding, "offset 8: cut short");
  EXPECT_FALSE(rows[1].files[0].lastUploadAt);
  EXPECT_EQ(summaries.tagOf(made[1], "game"), "v2") << "a new summary replaces the last";
  EXPECT_EQ(summaries.tagOf(made[1], "input"), "");
}

// A summariser that finds a summary's tag recorded takes the play-test's
// length as worked out from it, so the tag never shows before the length.
TEST_P(StateStoreTest, ARecordedTagShowsOnlyWithTheLengthItBrings) {
  service().players().add("fay", "pw");
  const std::string id = service().startPlaytest("fay").playtest.id;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    RecordingSummary summary;
    summary.stream = "game";
    for (int i = 1; i <= 100; ++i) {
      summary.durationMs = i * 10;
      summary.tag = "t" + std::to_string(i);
      service().summaries().record(id, summary);
    }
    done = true;
  });
  int looks = 0, behind = 0;
  while (!done) {
    const std::string tag = service().summaries().tagOf(id, "game");
    if (tag.empty()) continue;
    const auto rows = service().playtests().listing({});
    ASSERT_EQ(rows.size(), 1u);
    ++looks;
    if (rows[0].playtest.lengthMs < std::stoll(tag.substr(1)) * 10) ++behind;
  }
  writer.join();
  EXPECT_GT(looks, 0);
  EXPECT_EQ(behind, 0) << "of " << looks << " looks";
}

TEST_P(StateStoreTest, TheUploadKeyIsSharedThroughThePostgresDatabase) {
  Settings second = _settings;
  second.dataDir = _root / "other-data";
  Service one(_settings);
  Service two(second);
  const std::string signature = one.signer().signature("PUT", "/u/p/game", 100);
  EXPECT_EQ(signature == two.signer().signature("PUT", "/u/p/game", 100), isPostgres())
      << "SQLite keeps its key in each data folder";
}

INSTANTIATE_TEST_SUITE_P(
#ifdef VANTORIX_STATE_STORE_POSTGRES
    Postgres, StateStoreTest, ::testing::Values("postgres")
#else
    Sqlite, StateStoreTest, ::testing::Values("sqlite")
#endif
);

#ifdef VANTORIX_STATE_STORE_POSTGRES
// Notifications sent while the listening connection is down are lost, so
// then every check reads the database, and listening again forgets what was
// remembered before.
TEST(PostgresDatabase, TokenChecksReadTheDatabaseWhileNoOneListens) {
  test::TempDirectory root{"vlisten"};
  Settings settings;
  settings.dataDir = root / "data";
  settings.database = test::PostgresServer::shared().newDatabase();
  Service one(settings);
  one.players().add("erin", "pw");
  PlaytestStart start = one.startPlaytest("erin");
  const std::int64_t now = Service::nowSeconds();
  Database& db = one.database();
  ASSERT_TRUE(untilStamp(db, [](auto stamp) { return stamp.has_value(); }));
  const auto before = db.changeStamp();
  ASSERT_TRUE(one.tokens().isValid(start.launchToken, now));
  ASSERT_TRUE(one.tokens().isValid(start.launchToken, now));

  // The listener cannot come back while its database takes no new
  // connections; the connections already open go on working. A database
  // cannot refuse connections from itself, so another one tells it to.
  auto writer = Database::open(settings.database);
  std::string name = settings.database.substr(settings.database.rfind('/') + 1);
  name = name.substr(0, name.find('?'));
  auto admin = Database::open(test::PostgresServer::shared().newDatabase());
  const auto allowConnections = [&](bool allow) {
    admin->exec("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
  };
  allowConnections(false);
  admin->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name +
              "' AND query LIKE 'LISTEN%'");
  ASSERT_TRUE(untilStamp(db, [](auto stamp) { return !stamp.has_value(); }));
  writer->exec("DELETE FROM launch_tokens");
  EXPECT_FALSE(one.tokens().isValid(start.launchToken, now)) << "answered from memory";

  allowConnections(true);
  EXPECT_TRUE(untilStampMovesFrom(db, before)) << "listening again moves the stamp on";
}

TEST(PostgresDatabase, NoErrorShowsThePassword) {
  auto& server = test::PostgresServer::shared();
  const std::string url = server.newDatabase();
  const std::string wrong = "wr0ng-pass" + server.password().substr(0, 4);
  std::string wrongPassword = url;
  wrongPassword.replace(wrongPassword.find(server.password()), server.password().size(), wrong);
  std::string missingDatabase = url + "_missing";
  // libpq quotes a password it cannot decode.
  std::string badEncoding = url;
  badEncoding.insert(badEncoding.find(server.password()) + server.password().size(), "%zz");
  for (const auto& location : {wrongPassword, missingDatabase, badEncoding}) {
    try {
      Database::open(location);
      ADD_FAILURE() << "connected";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot connect to the database postgresql://vantorix:***@"));
      EXPECT_THAT(e.what(), Not(HasSubstr(server.password())));
      EXPECT_THAT(e.what(), Not(HasSubstr(wrong)));
    }
  }
}
#else
TEST(SqliteDatabase, AFileFromTheFirstReleasesUpgradesInPlace) {
  test::TempDirectory root("vstate");
  Settings settings;
  settings.dataDir = root / "data";
  std::filesystem::create_directories(settings.dataDir);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((settings.dataDir / "service.sqlite3").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE players (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
                           " password_hash TEXT NOT NULL);"
                           "CREATE TABLE launch_tokens (digest TEXT PRIMARY KEY, player_id TEXT NOT"
                           " NULL REFERENCES players(id), expires_at INTEGER NOT NULL);"
                           "CREATE TABLE playtests (id TEXT PRIMARY KEY, player_id TEXT NOT NULL"
                           " REFERENCES players(id), created_at INTEGER NOT NULL);"
                           "INSERT INTO players VALUES ('0123456789abcdef01234567', 'old', 'x');"
                           "INSERT INTO playtests VALUES ('aa', '0123456789abcdef01234567', 20);"
                           "INSERT INTO playtests VALUES ('bb', '0123456789abcdef01234567', 20);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  Service service(settings);
  EXPECT_EQ(service.players().find("old")->id, "0123456789abcdef01234567");
  EXPECT_THAT(ids(service.playtests().listing({})), ElementsAre("bb", "aa"))
      << "play-tests made before keep their order";
  EXPECT_EQ(Database::open((settings.dataDir / "service.sqlite3").string())->migrate(), 0);
}

TEST(SqliteDatabase, AddressesAreReadAndPasswordsMasked) {
  EXPECT_EQ(Database::masked("postgresql://app:s3cr%40t@db.internal:5432/vantorix?sslmode=require"),
            "postgresql://app:***@db.internal:5432/vantorix?sslmode=require");
  EXPECT_EQ(Database::masked("postgresql://db/vantorix?user=app&password=s3cret&sslmode=require"),
            "postgresql://db/vantorix?user=app&password=***&sslmode=require");
  EXPECT_EQ(Database::masked("postgresql://app@db/vantorix"), "postgresql://app@db/vantorix");
  EXPECT_EQ(Database::hidePassword("bad token \"s3cret\"", "postgresql://a:s3cret@h/d"),
            "bad token \"***\"");
  try {
    Database::open("mysql://app:s3cret@db/vantorix");
    FAIL() << "an unknown address was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "unknown database address mysql://app:***@db/vantorix (postgresql://…, sqlite:PATH "
              "or a path)");
  }
}
#endif

}  // namespace
}  // namespace vantorix::service
