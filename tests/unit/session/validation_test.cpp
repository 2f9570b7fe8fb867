#include "platform/platform.h"
#include "session/validation.h"
#include "facade/facade.h"
#include "platform/net/http_session.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/failing_transport.h"
#include "support/http_test_server.h"
#include "support/no_new_threads.h"
#include "support/scoped_environment.h"
#include "support/test_kit.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;

constexpr char kValidatePath[] = "/m/launch/project/validate";
constexpr char kLoginPath[] = "/m/launch/project/auth/ios";

// A kit of the test's own, whose token checks and logins go through the
// real transport to the address the test points it at. The environment's
// address is cleared, so that only the test's choice counts.
class ValidationTest : public ::testing::Test {
 protected:
  ValidationTest() { environment.set("VANTORIX_SERVICE_BASE_URL", std::nullopt); }

  Validation& checks() { return own.facade().validation(); }
  // Absent: no address at all.
  void pointAt(std::optional<std::string> url) { own.platform().bundle().setServiceBaseUrl(std::move(url)); }

  test::ScopedEnvironment environment;
  test::TestKit own;
};

// Every value a callback received, and on which thread.
class Outcomes {
 public:
  BoolCallback callback() {
    return [this](bool value) {
      std::lock_guard lock(_mutex);
      _values.push_back(value);
      _threads.push_back(std::this_thread::get_id());
      _changed.notify_all();
    };
  }
  // Waits for the first value; nothing when none came in time.
  std::optional<bool> first() {
    std::unique_lock lock(_mutex);
    if (!_changed.wait_for(lock, 20s, [&] { return !_values.empty(); })) return std::nullopt;
    return _values.front();
  }
  std::size_t count() {
    std::lock_guard lock(_mutex);
    return _values.size();
  }
  bool allOffThread(std::thread::id caller) {
    std::lock_guard lock(_mutex);
    for (auto id : _threads) {
      if (id == caller) return false;
    }
    return true;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<bool> _values;
  std::vector<std::thread::id> _threads;
};

HttpTestServer::Answer answer(int status, std::string body) {
  HttpTestServer::Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = "application/json";
  return a;
}

// True when JSON text has no white space between its tokens.
bool isCompact(const std::string& text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

TEST_F(ValidationTest, TokenCheckSendsTheBareTokenOrNoAuthorizationField) {
  HttpTestServer server;
  pointAt(server.url(""));
  const std::vector<std::optional<std::string>> tokens = {
      std::string("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"),
      std::string("Bearer-looking!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
      std::string("with a blank and caf\xC3\xA9"),
      std::nullopt,
  };
  for (const auto& token : tokens) {
    SCOPED_TRACE(token.value_or("(absent)"));
    std::size_t before = server.requests().size();
    Outcomes outcomes;
    checks().validate(token, outcomes.callback());
    ASSERT_TRUE(outcomes.first().has_value());
    auto request = server.requests().at(before);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kValidatePath);
    EXPECT_EQ(request.header("Authorization"), token);
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_EQ(request.body, "");
  }
}

TEST_F(ValidationTest, AServiceBehindARedirectStillAnswersBothQuestions) {
  HttpTestServer server;
  pointAt(server.url("/old"));
  for (const char* path : {kValidatePath, kLoginPath}) {
    HttpTestServer::Answer moved = answer(308, "");
    moved.headers = {{"Location", std::string("/new") + path}};
    server.setAnswer(std::string("/old") + path, moved);
  }
  server.setAnswer(std::string("/new") + kValidatePath, answer(200, R"({"valid": true})"));
  server.setAnswer(std::string("/new") + kLoginPath, answer(200, R"({"authed": true})"));

  Outcomes check, login;
  checks().validate(std::string(48, 't'), check.callback());
  EXPECT_EQ(check.first(), true);
  checks().loginWithUsername("player", "secret", "game-scheme", login.callback());
  EXPECT_EQ(login.first(), true);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].header("Authorization"), std::string(48, 't'));
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].body, requests[2].body);
}

TEST_F(ValidationTest, LoginPostsCompactJsonWithExactlyTheThreeMembers) {
  HttpTestServer server;
  pointAt(server.url(""));
  struct Case {
    std::string username, password, urlScheme;
  };
  const std::vector<Case> cases = {
      {"player", "secret", "mygame"},
      {"", "", ""},
      {"say \"hi\"", "back\\slash\\\"", "a/b"},
      {"J\xC3\xBCrgen \xE6\x97\xA5\xE6\x9C\xAC", "p\xC3\xA4ss \xF0\x9F\x94\x91", "sch\xC3\xA9me"},
      {"tab\there", "line\nbreak", "ctrl\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    std::size_t before = server.requests().size();
    Outcomes outcomes;
    checks().loginWithUsername(c.username, c.password, c.urlScheme, outcomes.callback());
    ASSERT_TRUE(outcomes.first().has_value());
    auto request = server.requests().at(before);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kLoginPath);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_TRUE(isCompact(request.body)) << request.body;
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << request.body;
    EXPECT_EQ(body, (nlohmann::json{{"username", c.username}, {"password", c.password}, {"urlScheme", c.urlScheme}}));
  }
}

TEST_F(ValidationTest, AnswersBecomeVerdictsWhateverTheStatus) {
  HttpTestServer server;
  pointAt(server.url(""));
  struct Case {
    int status;
    std::string body;  // "$" stands for the member's name
    bool expected;
  };
  const std::vector<Case> cases = {
      {200, R"({"$": true})", true},
      {200, R"({"$": false})", false},
      {200, R"({"$": 1})", true},
      {200, R"({"$": 0})", false},
      {200, R"({"$": -3})", true},
      {200, R"({"$": 0.0})", false},
      {200, R"({"$": 0.5})", true},
      {200, R"({})", false},
      {200, R"({"other": true})", false},
      {200, "", false},
      {200, "<html><body>Service unavailable</body></html>", false},
      {200, "true", false},
      {200, R"({"$": true} trailing)", false},
      {200, R"({"$": "true"})", false},
      {200, R"({"$": null})", false},
      {200, R"({"$": [true]})", false},
      {200, R"({"$": {"ok": true}})", false},
      {200, R"([{"$": true}])", false},
      {500, R"({"$": true})", true},
      {401, R"({"$": 1})", true},
      {500, "Internal Server Error", false},
  };
  for (const char* member : {"valid", "authed"}) {
    for (const auto& c : cases) {
      std::string body = c.body;
      if (auto at = body.find('$'); at != std::string::npos) body.replace(at, 1, member);
      SCOPED_TRACE(std::to_string(c.status) + " " + body);
      server.enqueueAnswer(answer(c.status, body));
      Outcomes outcomes;
      if (std::string(member) == "valid") {
        checks().validate(std::string("token"), outcomes.callback());
      } else {
        checks().loginWithUsername("u", "p", "s", outcomes.callback());
      }
      EXPECT_EQ(outcomes.first(), c.expected);
      EXPECT_TRUE(outcomes.allOffThread(std::this_thread::get_id()));
    }
  }
}

TEST_F(ValidationTest, TransportFailuresGiveFalseOnceOffTheCallersThread) {
  std::string unreachable;
  {
    HttpTestServer closed;
    unreachable = closed.url("");
  }
  HttpTestServer dropping;
  HttpTestServer::Answer drop;
  drop.drop = HttpTestServer::Drop::BeforeAnswer;
  dropping.setAnswer(drop);
  for (const std::string& url : {unreachable, dropping.url("")}) {
    SCOPED_TRACE(url);
    pointAt(url);
    Outcomes check, login;
    checks().validate(std::nullopt, check.callback());
    checks().loginWithUsername("u", "p", "s", login.callback());
    EXPECT_EQ(check.first(), false);
    EXPECT_EQ(login.first(), false);
    // A later, answered request proves the failed ones have long finished.
    HttpTestServer witness;
    witness.setAnswer(answer(200, R"({"valid": true})"));
    pointAt(witness.url(""));
    Outcomes after;
    checks().validate(std::nullopt, after.callback());
    EXPECT_EQ(after.first(), true);
    EXPECT_EQ(check.count(), 1u);
    EXPECT_EQ(login.count(), 1u);
    EXPECT_TRUE(check.allOffThread(std::this_thread::get_id()));
    EXPECT_TRUE(login.allOffThread(std::this_thread::get_id()));
  }
}

// A transport handed in that fails every request gives the verdicts and log
// lines that an unreachable service gives through the real one.
TEST_F(ValidationTest, AnInjectedFailingTransportGivesWhatAnUnreachableServiceGives) {
  std::string unreachable;
  {
    HttpTestServer closed;
    unreachable = closed.url("");
  }
  pointAt(unreachable);
  test::FailingTransport failing("Could not connect to server");
  Validation injected(own.platform(), failing);
  std::vector<std::string> lines[2];
  for (Validation* validation : {&checks(), &injected}) {
    SCOPED_TRACE(validation == &injected ? "injected" : "real");
    test::LogCapture& log = own.log();
    log.clear();
    Outcomes check, login;
    validation->validate(std::string(48, 't'), check.callback());
    EXPECT_EQ(check.first(), false);
    validation->loginWithUsername("u", "p", "s", login.callback());
    EXPECT_EQ(login.first(), false);
    for (std::string line : log.lines()) lines[validation == &injected].push_back(line.substr(0, line.find(": ")));
  }
  failing.join();
  EXPECT_EQ(failing.requests(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[1], (std::vector<std::string>{"SDK > The token check failed", "SDK > The login failed"}));
}

TEST_F(ValidationTest, ATokenWithAControlCharacterIsNeverSent) {
  HttpTestServer server;
  server.setAnswer(answer(200, R"({"valid": true})"));
  pointAt(server.url(""));
  for (const std::string& token : {std::string("line\r\nX-Injected: 1"), std::string("tab\t"),
                                   std::string("del\x7f"), std::string("nul\0x", 5), std::string("not UTF-8 \xFF")}) {
    Outcomes outcomes;
    checks().validate(token, outcomes.callback());
    EXPECT_EQ(outcomes.first(), false);
    EXPECT_TRUE(outcomes.allOffThread(std::this_thread::get_id()));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ValidationTest, AServiceAddressThatIsNotHttpsOrLoopbackIsRefused) {
  HttpTestServer server;
  server.setAnswer(answer(200, R"({"valid": true, "authed": true})"));
  const std::string port = std::to_string(server.port());
  struct Case {
    std::optional<std::string> url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"http://user:hunter2@10.0.0.1:" + port + "?key=s3cr3t", false},
      {"http://example.com", false},
      {"ftp://127.0.0.1:" + port, false},
      {"127.0.0.1:" + port, false},
      {"not an address", false},
      {std::nullopt, false},
      {"http://127.0.0.1:" + port, true},
      {"http://localhost:" + port, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(unset)"));
    test::LogCapture& log = own.log();
    log.clear();
    pointAt(c.url);
    Outcomes check, login;
    checks().validate(std::string("tok3n-value"), check.callback());
    checks().loginWithUsername("u", "hunter2", "s", login.callback());
    EXPECT_EQ(check.first(), c.accepted);
    EXPECT_EQ(login.first(), c.accepted);
    EXPECT_TRUE(check.allOffThread(std::this_thread::get_id()));
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.rfind("SDK > ", 0), 0u) << line;
      EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
      EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
      EXPECT_EQ(line.find("tok3n-value"), std::string::npos) << line;
    }
    if (c.accepted) {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST_F(ValidationTest, ARefusedAddressIsAnsweredEvenWhenNoThreadCanStart) {
  pointAt("ftp://127.0.0.1:1");
  Outcomes check, login;
  {
    test::NoNewThreads noThreads;
    EXPECT_NO_THROW(checks().validate(std::nullopt, check.callback()));
    EXPECT_NO_THROW(checks().loginWithUsername("u", "p", "s", login.callback()));
  }
  // Then on the main loop, never within the call.
  ASSERT_TRUE(own.eventually([&] { return check.count() == 1 && login.count() == 1; }, 20s));
  EXPECT_EQ(check.first(), false);
  EXPECT_EQ(login.first(), false);
}

TEST_F(ValidationTest, TheRefusedAddressIsLoggedOnceAtTheFirstUse) {
  pointAt("http://example.com");
  test::LogCapture& log = own.log();
  for (int i = 0; i < 3; ++i) {
    Outcomes check, login;
    checks().validate(std::nullopt, check.callback());
    checks().loginWithUsername("u", "p", "s", login.callback());
    EXPECT_EQ(check.first(), false);
    EXPECT_EQ(login.first(), false);
  }
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("SDK > ", 0), 0u);
}

}  // namespace
}  // namespace vantorix
