#include "service_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "service.h"
#include "support/read_file.h"
#include "support/temp_directory.h"

namespace vantorix::service {
namespace {

using test::readFile;

// Long and distinctive, so that finding it in the stored files could not be chance.
constexpr const char* kPassword = "correct horse battery staple";

class ServiceServerTest : public ::testing::Test {
 protected:
  void SetUp() override { startWith([](Settings&) {}); }
  void TearDown() override {
    // Server before service, because the server works on a reference to it.
    _server.reset();
    _service.reset();
  }

  template <typename Adjust>
  void startWith(Adjust adjust, ConnectionLimits limits = {}) {
    _server.reset();
    _service.reset();
    Settings settings;
    settings.dataDir = _root / "data";
    adjust(settings);
    _service = std::make_unique<Service>(settings);
    if (!_service->players().find("alice")) {
      _alice = _service->players().add("alice", kPassword);
    }
    _server = std::make_unique<ServiceServer>(*_service, nullptr, limits);
    _port = _server->bind("127.0.0.1", 0);
    _server->start();
    _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
  }

  std::string uploadPath(const std::string& playtest, const std::string& stream) {
    return "/u/" + playtest + "/" + stream;
  }

  // The query part of an upload address signed by the running service.
  std::string signedQuery(const std::string& method, const std::string& path,
                          std::int64_t expires) {
    // The expiry appears in the query and is also covered by the signature, together with method
    // and path, so changing any of them afterwards invalidates the address.
    return "?expires=" + std::to_string(expires) +
           "&sig=" + _service->signer().signature(method, path, expires);
  }

  httplib::Result put(const std::string& target, const std::string& body) {
    return _client->Put(target.c_str(), body, "application/octet-stream");
  }

  httplib::Result append(const std::string& target, const std::string& offset,
                         const std::string& body,
                         const char* type = "application/offset+octet-stream") {
    return _client->Patch(target.c_str(), {{"Upload-Offset", offset}}, body, type);
  }

  std::string signedTarget(const std::string& playtest, const std::string& stream) {
    std::string path = uploadPath(playtest, stream);
    return path + signedQuery("PUT", path, Service::nowSeconds() + 600);
  }

  std::filesystem::path stored(const std::string& playtest, const std::string& stream) {
    // Dereferences an optional, so it is only for names the upload store accepts.
    return *_service->uploads().pathFor(playtest, stream);
  }

  test::TempDirectory _root{"vsrv"};
  std::unique_ptr<Service> _service;
  std::unique_ptr<ServiceServer> _server;
  std::unique_ptr<httplib::Client> _client;
  Player _alice;
  int _port = 0;
};

TEST_F(ServiceServerTest, TokenCheckAdmitsOnlyKnownUnexpiredTokens) {
  std::int64_t now = Service::nowSeconds();
  std::string good = _service->tokens().issue(_alice.id, now + 3600);
  std::string expired = _service->tokens().issue(_alice.id, now - 60);
  struct Case {
    const char* name;
    // nullopt sends no Authorization field at all, while an empty string sends one without a
    // value; both must be refused.
    std::optional<std::string> authorization;
    bool valid;
  };
  const Case cases[] = {
      {"issued and unexpired", good, true},
      {"unknown", std::string(24, 'x') + _alice.id, false},
      {"expired", expired, false},
      {"no Authorization field", std::nullopt, false},
      {"with a scheme word", "Bearer " + good, false},
      {"with trailing text", good + "&foo=1", false},
      {"empty", std::string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers;
    if (c.authorization) {
      headers.emplace("Authorization", *c.authorization);
    }
    auto res = _client->Get("/m/launch/project/validate", headers);
    ASSERT_TRUE(res);
    // Refused tokens get a JSON object too; parse throws on anything else and fails the test.
    auto body = nlohmann::json::parse(res->body);
    ASSERT_TRUE(body.is_object());
    // Compared as JSON, so the member has to be a real boolean and not the text "true".
    EXPECT_EQ(body.at("valid"), c.valid);
  }
}

TEST_F(ServiceServerTest, LoginAnswersAuthedOnlyForTheRightPassword) {
  auto login = [](const std::string& user, const std::string& password) {
    return nlohmann::json{{"username", user}, {"password", password}, {"urlScheme", "demo-game"}}
        .dump();
  };
  struct Case {
    const char* name;
    // Kept as raw text so that the table can also hold bodies that are not valid JSON or not an
    // object.
    std::string body;
    bool authed;
  };
  const Case cases[] = {
      {"right password", login("alice", kPassword), true},
      {"wrong password", login("alice", "correct horse battery stapler"), false},
      {"unknown user", login("mallory", kPassword), false},
      {"empty password", login("alice", ""), false},
      {"broken JSON", "{\"username\":\"alice\",", false},
      {"empty body", "", false},
      {"array", "[\"alice\"]", false},
      {"password not a string",
       R"({"username":"alice","password":12345,"urlScheme":"demo-game"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers{{"Accept", "application/json"}};
    auto res = _client->Post("/m/launch/project/auth/ios", headers, c.body, "application/json");
    ASSERT_TRUE(res);
    auto body = nlohmann::json::parse(res->body);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.at("authed"), c.authed);
  }
}

// Logins past the bound are told to come back at once instead of queueing
// without end behind the password hashes; the kit still reads "authed".
TEST_F(ServiceServerTest, LoginsPastTheBoundAreAnsweredBusyAtOnce) {
  const std::string body =
      nlohmann::json{{"username", "alice"}, {"password", kPassword}, {"urlScheme", "demo-game"}}.dump();
  for (std::size_t bound : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(bound);
    startWith([](Settings&) {}, ConnectionLimits{.maxLoginsInProgress = bound});
    constexpr int kLogins = 16;
    struct Answer {
      int status = 0;
      std::string retryAfter;
      std::string body;
    };
    std::vector<Answer> results(kLogins);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < kLogins; ++i) {
      threads.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", _port);
        ++ready;
        while (ready < kLogins) std::this_thread::yield();
        if (auto res = client.Post("/m/launch/project/auth/ios", body, "application/json")) {
          results[i] = {res->status, res->get_header_value("Retry-After"), res->body};
        }
      });
    }
    for (auto& thread : threads) thread.join();
    int busy = 0;
    int authed = 0;
    for (const auto& res : results) {
      if (res.status == 503) {
        ++busy;
        EXPECT_EQ(res.retryAfter, "1");
        EXPECT_EQ(nlohmann::json::parse(res.body), nlohmann::json({{"authed", false}}));
      } else {
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(nlohmann::json::parse(res.body), nlohmann::json({{"authed", true}}));
        ++authed;
      }
    }
    EXPECT_GT(busy, 0);
    EXPECT_EQ(authed, bound == 0 ? 0 : kLogins - busy);
    if (bound > 0) {
      EXPECT_GT(authed, 0);
    }
  }
}

TEST_F(ServiceServerTest, DatabaseHoldsOnlyAHashOfThePassword) {
  std::string everything;
  // Reads every regular file directly in the folder, so side files next to the database are
  // searched as well.
  for (const auto& entry : std::filesystem::directory_iterator(_root / "data")) {
    if (entry.is_regular_file()) {
      everything += readFile(entry.path());
    }
  }
  EXPECT_EQ(everything.find(kPassword), std::string::npos);
  // Shows that the search reached the stored password record; without it the check above would
  // pass on an empty folder.
  EXPECT_NE(everything.find("$argon2id$"), std::string::npos);
}

TEST_F(ServiceServerTest, SignedUploadStoresTheExactBytesAndReplacesTheLast) {
  std::string path = uploadPath("pt1", "input");
  std::string query = signedQuery("PUT", path, Service::nowSeconds() + 600);
  // The explicit length is needed because the first byte is zero: a string made from the literal
  // alone would be empty.
  std::string first("\x00\x01\xff binary\r\n\x00 tail", 17);
  // Shorter than the first body, so bytes left over from it would show after the replacement.
  std::string second = "shorter";
  for (const std::string& body : {first, second}) {
    // The same signed address is used for both rounds: a signature stays good until it expires and
    // is not used up.
    auto res = put(path + query, body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(readFile(stored("pt1", "input")), body);
  }
  // Nothing but the file itself is left in the folder.
  auto entries = std::distance(std::filesystem::directory_iterator(stored("pt1", "input").parent_path()),
                               std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);
}

TEST_F(ServiceServerTest, UploadsWithoutAValidSignatureAreRefusedAndNotStored) {
  std::int64_t later = Service::nowSeconds() + 600;
  std::string game = uploadPath("pt1", "game");
  std::string good = signedQuery("PUT", game, later);
  std::string tampered = good;
  // Replaces the last digit with one that is certain to differ.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string target;
    // The default applies to all cases but the path escape, which expects 404.
    int status = 403;
  };
  // The cases start from a good address and change one thing. The unknown stream and the dot
  // segment carry signatures that match their own paths, so they must be refused for the name
  // itself.
  const Case cases[] = {
      {"tampered signature", game + tampered},
      {"expired", game + signedQuery("PUT", game, Service::nowSeconds() - 10)},
      {"expiry moved later", game + "?expires=" + std::to_string(later + 1) +
                                 good.substr(good.find("&sig="))},
      {"signed for the other stream", uploadPath("pt1", "input") + good},
      {"signed for another play-test", uploadPath("pt2", "game") + good},
      {"signed for another method", game + signedQuery("GET", game, later)},
      {"no signature", game + "?expires=" + std::to_string(later)},
      {"no query", game},
      {"unknown stream", uploadPath("pt1", "video") + signedQuery("PUT", uploadPath("pt1", "video"), later)},
      {"path escape", "/u/..%2F..%2Fetc/game" + signedQuery("PUT", "/u/../../etc/game", later), 404},
      {"dot segment", "/u/../game" + signedQuery("PUT", "/u/../game", later)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = put(c.target, "must not be stored");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  // Not even the folder has been created, so the refusals come before anything is written.
  EXPECT_FALSE(std::filesystem::exists(_root / "data" / "uploads"));
  // Where the path escape would lead: from data/uploads, "../../etc" ends at _root/etc.
  EXPECT_FALSE(std::filesystem::exists(_root / "etc"));
}

TEST_F(ServiceServerTest, UploadOverTheLimitIsRefusedAndKeepsTheLastFile) {
  startWith([](Settings& settings) { settings.maxUploadBytes = 1024; });
  std::string path = uploadPath("pt1", "game");
  std::string target = path + signedQuery("PUT", path, Service::nowSeconds() + 600);
  // Exactly at the limit, which is still accepted; one byte more is refused below.
  std::string fits(1024, 'a');
  auto res = put(target, fits);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  res = put(target, std::string(1025, 'b'));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  // The refused body used another letter, so any part of it in the file would show.
  EXPECT_EQ(readFile(stored("pt1", "game")), fits);
}

TEST_F(ServiceServerTest, AReaderNeverSeesAPartialUpload) {
  std::string path = uploadPath("pt1", "game");
  std::string target = path + signedQuery("PUT", path, Service::nowSeconds() + 600);
  std::string a(3 * 1024 * 1024, 'a');
  // Another letter and another length than `a`, so a mixture of the two or a cut-off copy equals
  // neither.
  std::string b(2 * 1024 * 1024 + 7, 'b');
  // The file has to exist before the reader starts, or its first read would count as torn.
  ASSERT_EQ(put(target, a)->status, 200);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    // The body runs before the test of `done`, so at least one read takes place however fast the
    // uploads are.
    do {
      std::string seen = readFile(stored("pt1", "game"));
      if (seen != a && seen != b) {
        ++torn;
      }
    } while (!done);
  });
  for (int i = 0; i < 20; ++i) {
    // Begins with `b`, since `a` is already stored; that way each round changes the content.
    auto res = put(target, i % 2 ? a : b);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(ServiceServerTest, AppendsGoAfterTheStoredBytesAndEveryAnswerTellsTheSize) {
  const std::string game = signedTarget("pt1", "game");
  const std::string head("\x00\x01 head\n", 8);
  auto res = put(game, head);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "8");
  const std::string tail("more\x00\xff", 6);
  res = append(game, "8", tail);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "14");
  EXPECT_EQ(readFile(stored("pt1", "game")), head + tail);
  // A type with parameters and capitals is still the one.
  res = append(game, "14", "!", "Application/Offset+Octet-Stream; charset=binary");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "15");
  // A whole PUT still replaces everything.
  res = put(game, "new");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "3");
  EXPECT_EQ(readFile(stored("pt1", "game")), "new");
  // With nothing stored, an append from 0 is the first write.
  res = append(signedTarget("pt1", "input"), "0", "first");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "5");
  EXPECT_EQ(readFile(stored("pt1", "input")), "first");
  // The index sees an appended file as a new version, as after a PUT.
  const auto version = _service->recordings().version("pt1", "input");
  ASSERT_TRUE(append(signedTarget("pt1", "input"), "5", "second"));
  EXPECT_NE(_service->recordings().version("pt1", "input")->tag, version->tag);
  auto entries = std::distance(std::filesystem::directory_iterator(stored("pt1", "game").parent_path()),
                               std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 2);
}

TEST_F(ServiceServerTest, AppendsThatWouldNotFollowTheStoredBytesAreRefusedAndChangeNothing) {
  startWith([](Settings& settings) { settings.maxUploadBytes = 1024; });
  const std::string game = signedTarget("pt1", "game");
  ASSERT_EQ(put(game, "0123456789")->status, 200);
  const std::string path = uploadPath("pt1", "game");
  const std::string tampered = path + signedQuery("PUT", uploadPath("pt2", "game"),
                                                  Service::nowSeconds() + 600);
  struct Case {
    const char* name;
    std::string target;
    std::string offset;
    std::string body;
    const char* type;
    int status;
  };
  const char* type = "application/offset+octet-stream";
  const Case cases[] = {
      {"offset before the end", game, "9", "x", type, 409},
      {"offset past the end", game, "11", "x", type, 409},
      {"offset 0 on a stored file", game, "0", "x", type, 409},
      {"signed for another play-test", tampered, "10", "x", type, 403},
      {"expired", path + signedQuery("PUT", path, Service::nowSeconds() - 10), "10", "x", type, 403},
      {"signed for PATCH rather than PUT",
       path + signedQuery("PATCH", path, Service::nowSeconds() + 600), "10", "x", type, 403},
      {"empty offset", game, "", "x", type, 400},
      {"signed offset", game, "+10", "x", type, 400},
      {"negative offset", game, "-0", "x", type, 400},
      {"not decimal", game, "0xa", "x", type, 400},
      {"trailing text", game, "10 bytes", "x", type, 400},
      {"past 64 bits", game, "18446744073709551626", "x", type, 400},
      {"plain octet stream", game, "10", "x", "application/octet-stream", 415},
      {"no type", game, "10", "x", "", 415},
      {"file would pass the limit", game, "10", std::string(1015, 'x'), type, 413},
      {"offset past the limit", game, "18446744073709551615", "x", type, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = append(c.target, c.offset, c.body, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Upload-Offset"), c.status == 409 ? "10" : "");
    EXPECT_EQ(readFile(stored("pt1", "game")), "0123456789");
  }
  // No offset at all.
  auto res = _client->Patch(game.c_str(), "x", type);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // Nothing stored yet counts as no bytes.
  res = append(signedTarget("pt1", "input"), "3", "x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "0");
  EXPECT_FALSE(std::filesystem::exists(stored("pt1", "input")));
  // Up to the limit exactly is fine.
  res = append(game, "10", std::string(1014, 'x'));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
}

// Appends racing from the same stored size: one wins, the others learn the
// size it left, and the file is the winner's bytes whole.
TEST_F(ServiceServerTest, RacingAppendsToOneFileNeverInterleave) {
  const std::string game = signedTarget("pt1", "game");
  constexpr int kAppends = 8;
  std::vector<int> status(kAppends);
  std::vector<std::string> offsets(kAppends);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < kAppends; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", _port);
      ++ready;
      while (ready < kAppends) std::this_thread::yield();
      if (auto res = client.Patch(game.c_str(), {{"Upload-Offset", "0"}},
                                  std::string(256 * 1024, static_cast<char>('a' + i)),
                                  "application/offset+octet-stream")) {
        status[i] = res->status;
        offsets[i] = res->get_header_value("Upload-Offset");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string file = readFile(stored("pt1", "game"));
  ASSERT_EQ(file.size(), 256u * 1024);
  EXPECT_EQ(file, std::string(file.size(), file[0]));
  for (int i = 0; i < kAppends; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status[i], file[0] == 'a' + i ? 204 : 409);
    EXPECT_EQ(offsets[i], std::to_string(256 * 1024));
  }
}

TEST_F(ServiceServerTest, SecretFileIsOwnerOnlyAndKeptAcrossStarts) {
  std::filesystem::path secret = _root / "data" / "upload-secret";
  struct stat info {};
  ASSERT_EQ(::stat(secret.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  std::string path = uploadPath("pt1", "game");
  // Signed before the restart on purpose: it is accepted afterwards only if the new service reads
  // the stored secret instead of making another.
  std::string target = path + signedQuery("PUT", path, Service::nowSeconds() + 600);
  startWith([](Settings&) {});
  auto res = put(target, "after a restart");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace vantorix::service
