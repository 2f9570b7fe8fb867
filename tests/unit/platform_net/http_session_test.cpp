#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// g++ 12 warns about designated initialisers that leave members at their
// defaults, which is how requests and answers are written here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/net/http_session.h"
#include "support/http_test_server.h"

namespace vantorix::platform {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;

constexpr auto kWait = 20s;

// Collects completions: each response, how often each request completed and
// whether any completion ran on the thread that sent.
class Completions {
 public:
  HttpSession::Completion forRequest(int id) {
    return [this, id](const HttpResponse& response) {
      std::lock_guard lock(mutex_);
      responses_[id] = response;
      ++calls_[id];
      onCallerThread_ = onCallerThread_ || std::this_thread::get_id() == caller_;
      changed_.notify_all();
    };
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return responses_.size() >= count; });
  }
  HttpResponse response(int id) {
    std::lock_guard lock(mutex_);
    return responses_.at(id);
  }
  int calls(int id) {
    std::lock_guard lock(mutex_);
    return calls_[id];
  }
  bool anyOnCallerThread() {
    std::lock_guard lock(mutex_);
    return onCallerThread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, HttpResponse> responses_;
  std::map<int, int> calls_;
  bool onCallerThread_ = false;
  const std::thread::id caller_ = std::this_thread::get_id();
};

// Sends one request and waits for its completion.
HttpResponse exchange(HttpRequest request) {
  Completions completions;
  HttpSession::shared().send(std::move(request), completions.forRequest(0));
  EXPECT_TRUE(completions.waitFor(1));
  EXPECT_FALSE(completions.anyOnCallerThread());
  return completions.response(0);
}

std::vector<std::string> fieldNames(const HttpTestServer::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

// A file of distinct bytes in the temporary directory, removed at the end.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::size_t size) {
    char pattern[] = "/tmp/vantorix_net_XXXXXX";
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    path_ = pattern;
    contents_.resize(size);
    for (std::size_t i = 0; i < size; ++i) contents_[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    std::ofstream(path_, std::ios::binary).write(contents_.data(), contents_.size());
  }
  ~TemporaryFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  const std::string& contents() const { return contents_; }

 private:
  std::string path_;
  std::string contents_;
};

TEST(HttpSession, GetSendsTheUrlAndFieldsAsGivenAndPassesTheAnswerThrough) {
  HttpTestServer server;
  server.setAnswer("/files/../v%2Fx", {.status = 418,
                                      .body = std::string("short\0and stout", 15),
                                      .headers = {{"X-Reply", "yes"}}});
  const std::string target = "/files/../v%2Fx?sig=a%2Fb%3D&x=1";

  const HttpResponse response = exchange(
      {.url = server.url(target), .headers = {{"Authorization", "0123456789abcdef"}, {"X-Trace", "a, b"}}});

  EXPECT_FALSE(response.transportError) << response.error;
  EXPECT_EQ(response.statusCode, 418);
  EXPECT_EQ(response.body, std::string("short\0and stout", 15));
  const auto reply = std::find(response.headers.begin(), response.headers.end(),
                               std::pair<std::string, std::string>("X-Reply", "yes"));
  EXPECT_NE(reply, response.headers.end());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, target);
  EXPECT_EQ(requests[0].header("Authorization"), "0123456789abcdef");
  EXPECT_EQ(requests[0].header("X-Trace"), "a, b");
  // Nothing of the session's own beyond the usual Host and Accept.
  EXPECT_EQ(fieldNames(requests[0]),
            (std::vector<std::string>{"Accept", "Authorization", "Host", "X-Trace"}));
  EXPECT_TRUE(requests[0].body.empty());
}

// Only a request that asks follows redirects: at most five, "Authorization"
// only to the first address's scheme, host and port, a POST turned into a GET
// by 301, 302 and 303 but kept by 307 and 308.
TEST(HttpSession, RedirectsAreFollowedOnlyWhenAskedAndByTheRules) {
  HttpTestServer server, other;
  const auto moved = [](int status, std::string to) {
    return HttpTestServer::Answer{.status = status, .headers = {{"Location", std::move(to)}}};
  };
  const std::string port = std::to_string(server.port());
  server.setAnswer("/final", {.body = "here"});
  other.setAnswer("/final", {.body = "there"});
  for (int i = 1; i <= 6; ++i) server.setAnswer("/hop" + std::to_string(i), moved(302, "/hop" + std::to_string(i + 1)));
  server.setAnswer("/hop6", moved(302, "/final"));
  server.setAnswer("/to-other", moved(301, other.url("/final")));
  server.setAnswer("/to-localhost", moved(302, "http://localhost:" + port + "/final"));
  server.setAnswer("/see-other", moved(303, "/final"));
  server.setAnswer("/temporary", moved(307, "/final"));
  server.setAnswer("/permanent", moved(308, "/final"));
  server.setAnswer("/found", moved(302, "/final"));

  struct Case {
    const char* what;
    std::string method, path;
    bool follow;
    int status;
    std::string finalMethod;  // empty: nothing after the first request
    bool authorizationKept;
    const HttpTestServer* finalServer;
  };
  const Case cases[] = {
      {"not asked", "PUT", "/found", false, 302, "", true, &server},
      {"same origin", "GET", "/found", true, 200, "GET", true, &server},
      {"five hops", "GET", "/hop2", true, 200, "GET", true, &server},
      {"six hops", "GET", "/hop1", true, 0, "", true, &server},
      {"other port", "GET", "/to-other", true, 200, "GET", false, &other},
      {"other host", "GET", "/to-localhost", true, 200, "GET", false, &server},
      {"303 after POST", "POST", "/see-other", true, 200, "GET", true, &server},
      {"302 after POST", "POST", "/found", true, 200, "GET", true, &server},
      {"307 after POST", "POST", "/temporary", true, 200, "POST", true, &server},
      {"308 after POST", "POST", "/permanent", true, 200, "POST", true, &server},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse response = exchange({.method = c.method,
                                            .url = server.url(c.path),
                                            .headers = {{"Authorization", "token"}},
                                            .body = c.method == "GET" ? "" : "{}",
                                            .followRedirects = c.follow});
    EXPECT_EQ(response.transportError, c.status == 0);
    EXPECT_EQ(response.statusCode, c.status);
    const auto last = c.finalServer->requests().back();
    if (c.finalMethod.empty()) {
      EXPECT_NE(last.path, "/final");  // the redirect was not followed
      continue;
    }
    EXPECT_EQ(last.path, "/final");
    EXPECT_EQ(last.method, c.finalMethod);
    EXPECT_EQ(last.body, c.finalMethod == "GET" ? "" : "{}");
    EXPECT_EQ(last.header("Authorization"), c.authorizationKept ? std::optional<std::string>("token") : std::nullopt);
    EXPECT_EQ(response.body, c.finalServer == &server ? "here" : "there");
  }
}

// Where a redirect may lead: never down from https, plain http only on loopback.
TEST(HttpSession, ARedirectGoesToHttpsOrStaysOnLoopback) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/a", "https://service.example/a", true},
      {"https://service.example/a", "https://other.example/b", true},
      {"https://service.example/a", "http://service.example/a", false},
      {"https://127.0.0.1:1/a", "http://127.0.0.1:1/a", false},
      {"http://127.0.0.1:1/a", "http://localhost:2/b", true},
      {"http://127.0.0.1:1/a", "http://service.example/a", false},
      {"http://127.0.0.1:1/a", "ftp://127.0.0.1/a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(HttpSession::mayFollowRedirect(*Url::parse(c.from), *Url::parse(c.to)), c.allowed);
  }
}

TEST(HttpSession, BodiesInMemoryGoWithAContentLengthAndNoExpect) {
  const std::string json = nlohmann::json{{"username", "ann"}, {"password", "p\"w"}, {"urlScheme", "game"}}.dump();
  struct Case {
    const char* method;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const std::vector<Case> cases = {
      {"POST", json, {{"Accept", "application/json"}, {"Content-Type", "application/json"}}},
      {"PUT", "", {}},
      {"PATCH", std::string(2 << 20, 'z'), {}},  // large enough for curl to want a go-ahead
  };
  HttpTestServer server;
  server.setAnswer({.status = 201, .body = R"({"authed":true})", .contentType = "application/json"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto before = server.requests().size();
    const HttpResponse response =
        exchange({.method = c.method, .url = server.url("/m/auth"), .headers = c.headers, .body = c.body});
    EXPECT_FALSE(response.transportError) << response.error;
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_TRUE(nlohmann::json::parse(response.body).at("authed").get<bool>());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& received = requests.back();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.body, c.body);
    EXPECT_EQ(received.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_FALSE(received.header("Transfer-Encoding"));
    EXPECT_FALSE(received.header("Expect"));
    EXPECT_EQ(received.header("Content-Type"),
              c.headers.empty() ? std::nullopt : std::optional<std::string>("application/json"));
  }
  EXPECT_EQ(nlohmann::json::parse(server.requests().front().body),
            (nlohmann::json{{"username", "ann"}, {"password", "p\"w"}, {"urlScheme", "game"}}));
}

TEST(HttpSession, PutOfAFileSendsExactlyItsBytesFromTheOffset) {
  TemporaryFile file(3 << 20);
  HttpTestServer server;
  struct Case {
    std::uint64_t offset, length;
  };
  // Whole, a start, nothing, and a range that ends at the file's end.
  const Case cases[] = {{0, 3 << 20}, {0, 1000}, {0, 0}, {1000, (3 << 20) - 1000}, {3 << 20, 0}, {7, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    const auto before = server.requests().size();
    const HttpResponse response = exchange({.method = "PUT",
                                            .url = server.url("/upload/events.bin"),
                                            .headers = {{"Content-Type", "application/octet-stream"}},
                                            .bodyFile = file.path(),
                                            .bodyFileOffset = c.offset,
                                            .bodyFileLength = c.length});
    EXPECT_FALSE(response.transportError) << response.error;
    EXPECT_EQ(response.statusCode, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& received = requests.back();
    const std::uint64_t length = c.length;
    EXPECT_EQ(received.method, "PUT");
    EXPECT_TRUE(received.body == file.contents().substr(c.offset, c.length));
    EXPECT_EQ(received.header("Content-Length"), std::to_string(length));
    EXPECT_EQ(received.header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(received.header("Transfer-Encoding"));
    EXPECT_FALSE(received.header("Expect"));
  }
}

TEST(HttpSession, RefusedRequestsCompleteOnceWithATransportErrorAndSendNothing) {
  TemporaryFile file(10);
  HttpTestServer server;
  const std::string port = std::to_string(server.port());
  const std::vector<HttpRequest> refused = {
      {.url = "file:///etc/hostname"},
      {.url = "ftp://127.0.0.1:" + port + "/x"},
      {.url = "not a url"},
      {.url = "127.0.0.1:" + port + "/no-scheme"},
      {.url = server.url("/a b")},
      {.method = "GET /x HTTP/1.1\r\nX:", .url = server.url("/")},
      {.url = server.url("/"), .headers = {{"X-Token", "a\r\nX-Injected: 1"}}},
      {.url = server.url("/"), .headers = {{"Bad Name", "v"}}},
      {.method = "PUT", .url = server.url("/"), .bodyFile = file.path() + ".missing", .bodyFileLength = 1},
      {.method = "PUT", .url = server.url("/"), .bodyFile = file.path(), .bodyFileLength = 11},
      {.method = "PATCH", .url = server.url("/"), .bodyFile = file.path(), .bodyFileOffset = 4, .bodyFileLength = 7},
      {.method = "PATCH", .url = server.url("/"), .bodyFile = file.path(), .bodyFileOffset = 11},
  };
  Completions completions;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    HttpSession::shared().send(refused[i], completions.forRequest(static_cast<int>(i)));
  }
  ASSERT_TRUE(completions.waitFor(refused.size()));
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i].url);
    EXPECT_EQ(completions.calls(static_cast<int>(i)), 1);
    EXPECT_TRUE(completions.response(static_cast<int>(i)).transportError);
    EXPECT_FALSE(completions.response(static_cast<int>(i)).error.empty());
  }
  EXPECT_FALSE(completions.anyOnCallerThread());
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, FailedTransfersAreTransportErrors) {
  // The server that stays is made first, so the closed port cannot be handed
  // out again to it.
  HttpTestServer server;
  std::string closedPortUrl;
  {
    HttpTestServer gone;
    closedPortUrl = gone.url("/validate");
  }
  server.setAnswer("/before", {.drop = HttpTestServer::Drop::BeforeAnswer});
  server.setAnswer("/mid", {.body = std::string(100000, 'm'), .drop = HttpTestServer::Drop::MidBody});
  const std::vector<std::string> urls = {closedPortUrl, server.url("/before"), server.url("/mid")};

  Completions completions;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    HttpSession::shared().send({.url = urls[i]}, completions.forRequest(static_cast<int>(i)));
  }
  ASSERT_TRUE(completions.waitFor(urls.size()));
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    EXPECT_EQ(completions.calls(static_cast<int>(i)), 1);
    EXPECT_TRUE(completions.response(static_cast<int>(i)).transportError);
  }
  EXPECT_FALSE(completions.anyOnCallerThread());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpSession, AnAnswerThatNeverComesEndsAfterTheIdleTimeOut) {
  HttpTestServer server;  // its destructor cuts the delay short
  server.setAnswer({.delay = 10min});
  HttpSession::shared().setTimeoutForTesting(100ms);
  const HttpResponse response = exchange({.url = server.url("/slow")});
  // The session is the process's: the tests after this one get the default.
  HttpSession::shared().setTimeoutForTesting(60s);
  EXPECT_TRUE(response.transportError);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSession, ACompletionThatBlocksDoesNotHoldUpOtherRequests) {
  // The first completion sends a second request from the session's thread and
  // waits there for its completion, as a retry pause would.
  HttpTestServer server;
  Completions inner;
  std::mutex mutex;
  std::condition_variable changed;
  bool outerDone = false;
  bool innerArrived = false;
  HttpSession::shared().send({.url = server.url("/first")}, [&](const HttpResponse&) {
    HttpSession::shared().send({.url = server.url("/second")}, inner.forRequest(0));
    const bool arrived = inner.waitFor(1);
    std::lock_guard lock(mutex);
    innerArrived = arrived;
    outerDone = true;
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, kWait * 2, [&] { return outerDone; }));
  EXPECT_TRUE(innerArrived);
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace vantorix::platform
