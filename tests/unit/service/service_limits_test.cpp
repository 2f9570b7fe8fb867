// What a client without credentials can do to the service over its sockets:
// bodies it is refused, headers without end, slow and idle connections, a stop
// while they hang on. Each client here speaks raw bytes to 127.0.0.1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <new>
#include <ostream>
#include <streambuf>
#include <set>
#include <sstream>
#include <thread>

#include "service.h"
#include "service_server.h"
#include "support/temp_directory.h"

namespace vantorix::service {
namespace {

using namespace std::chrono_literals;

// A loopback client that writes and reads raw bytes. Every read and write
// gives up after ten seconds, so a server that hangs fails the test rather
// than stalling it.
class RawClient {
 public:
  // From `source`, an address on 127.0.0.0/8, when given.
  explicit RawClient(int port, const std::string& source = "") {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (!source.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      ::bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(_fd); }

  bool connected() const { return _connected; }

  // False once the server takes no more.
  bool send(const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
      // MSG_NOSIGNAL matters because writing to a connection the server has closed would otherwise
      // raise SIGPIPE and end the whole test process. A send may also take only part of the data,
      // hence the loop.
      ssize_t sent = ::send(_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Sends `piece` again and again, up to `total` bytes or until the server
  // takes no more; returns how much it took.
  std::size_t stream(const std::string& piece, std::size_t total) {
    std::size_t sent = 0;
    // Whole pieces are counted, so a last piece that went out in part is missing from the result.
    // `piece` must not be empty, or the count would never grow and the loop never end.
    while (sent < total && send(piece)) {
      sent += piece.size();
    }
    return sent;
  }

  // Everything the server sends until it closes.
  std::string readAll() {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Close, reset and timeout all end the loop alike; the caller gets whatever had arrived and
    // judges by its content.
    while ((got = ::recv(_fd, buffer, sizeof buffer, 0)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

  // Reads until `text` has come; false when the server closes first.
  bool readUntil(const std::string& text) {
    std::string got;
    char buffer[4096];
    while (got.find(text) == std::string::npos) {
      ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // True once the server has closed its side; what it sent before is dropped.
  bool closedByServer() {
    char buffer[4096];
    while (true) {
      // MSG_DONTWAIT makes this a glance at the connection that can be repeated between sends.
      // Pending answer bytes have to be drained first, because the close is only reported behind
      // them.
      ssize_t got = ::recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) {
        // 0 is an orderly close. Of the errors, only "nothing there yet" means the connection is
        // still open; a reset counts as closed.
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      }
    }
  }

 private:
  int _fd = -1;
  bool _connected = false;
};

class ServiceLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override {
    // The server holds a reference to the service, so it has to go first.
    _server.reset();
    _service.reset();
  }

  // Tests call this again to restart with other limits. The data folder is kept while the port
  // changes, so clients must be made after the call, from the new _port.
  void start(ConnectionLimits limits) {
    _server.reset();
    _service.reset();
    Settings settings;
    settings.dataDir = _root / "data";
    // A limit of 1 MiB keeps the oversized bodies in these tests small and quick to send.
    settings.maxUploadBytes = 1024 * 1024;
    _service = std::make_unique<Service>(settings);
    _server = std::make_unique<ServiceServer>(*_service, &_log, limits);
    _port = _server->bind("127.0.0.1", 0);
    _server->start();
  }

  // Signs for PUT and ten minutes with the running service's own signer, so a refusal of such an
  // address has another cause than its signature.
  std::string signedUpload(const std::string& path) {
    std::int64_t expires = Service::nowSeconds() + 600;
    return path + "?expires=" + std::to_string(expires) +
           "&sig=" + _service->signer().signature("PUT", path, expires);
  }

  // A request answered by the server at all.
  bool served() {
    httplib::Client client("127.0.0.1", _port);
    auto res = client.Get("/m/launch/project/validate");
    // No token is sent; the check answers 200 even then and puts its verdict in the body, so this
    // only asks whether requests are still handled.
    return res && res->status == 200;
  }

  // Declared before the service and the server, as is the log, so both outlive them on
  // destruction.
  test::TempDirectory _root{"vlim"};
  std::ostringstream _log;
  std::unique_ptr<Service> _service;
  std::unique_ptr<ServiceServer> _server;
  int _port = 0;
};

// 64 times the fixture's upload limit. A server that read on would take all of it; the tests
// demand that it takes less than half.
constexpr std::size_t kEndless = 64 * 1024 * 1024;

// Short answers leave with their headers in one send; a streamed answer's
// first piece must still reach the client before the handler works on.
TEST(LimitedHttpServer, AStreamedAnswersFirstPieceLeavesBeforeTheRest) {
  LimitedHttpServer server;
  std::promise<void> seen;
  std::shared_future<void> seenByClient = seen.get_future().share();
  std::atomic<bool> firstArrivedFirst{false};
  server.Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
    auto started = std::make_shared<bool>(false);
    res.set_chunked_content_provider("text/plain", [&, started](std::size_t, httplib::DataSink& sink) {
      if (!*started) {
        *started = true;
        return sink.write("first", 5);
      }
      // Bounded, so a held piece fails the test rather than hanging it.
      firstArrivedFirst = seenByClient.wait_for(3s) == std::future_status::ready;
      sink.write("second", 6);
      sink.done();
      return true;
    });
  });
  const int port = server.bindTo("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  std::string body;
  auto res = client.Get("/stream", [&](const char* data, std::size_t length) {
    if (body.empty()) seen.set_value();
    body.append(data, length);
    return true;
  });
  server.stopAll();
  serving.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(body, "firstsecond");
  EXPECT_TRUE(firstArrivedFirst) << "the first piece waited for the rest";
}

// An exception from the library's own steps around a handler (the error
// answer, the step after routing, a streamed body, the access log), out of
// memory say, fails that request alone: a 500 when nothing of the answer has
// gone, else the close; the server goes on answering.
TEST(LimitedHttpServer, AnExceptionOutsideTheHandlersFailsOnlyItsOwnRequest) {
  LimitedHttpServer server;
  server.Get("/alive", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("alive", "text/plain");
  });
  server.Get("/streamed", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset > 0) throw std::bad_alloc();
      return sink.write("first", 5);
    });
  });
  server.Get("/logged", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("logged", "text/plain");
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response&) {
    if (req.path == "/missing") throw std::bad_alloc();
  });
  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response&) {
    if (req.path == "/routed") throw std::bad_alloc();
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response&) {
    if (req.path == "/logged") throw std::bad_alloc();
  });
  const int port = server.bindTo("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  struct Case {
    const char* path;
    const char* starts;  // how the answer begins
    const char* ends;    // and ends, before the close
  };
  const Case cases[] = {
      {"/missing", "HTTP/1.1 500 ", "\r\n\r\n"},
      {"/routed", "HTTP/1.1 500 ", "\r\n\r\n"},
      // The head and first piece had gone: the answer is cut short.
      {"/streamed", "HTTP/1.1 200 ", "first\r\n"},
      // Its answer had gone whole.
      {"/logged", "HTTP/1.1 200 ", "logged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RawClient client(port);
    ASSERT_TRUE(client.send(std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string answer = client.readAll();
    EXPECT_EQ(answer.rfind(c.starts, 0), 0u) << answer;
    EXPECT_TRUE(answer.size() >= std::strlen(c.ends) &&
                answer.compare(answer.size() - std::strlen(c.ends), std::string::npos, c.ends) == 0)
        << answer;
    httplib::Client after("127.0.0.1", port);
    auto res = after.Get("/alive");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "alive");
  }
  server.stopAll();
  serving.join();
}

// Writing an access-log line needs memory too. Its failure comes after the
// answer has gone: that connection ends, the service answers on.
TEST_F(ServiceLimitsTest, AFailingAccessLogLineEndsOnlyItsConnection) {
  class Failing : public std::streambuf {
    int overflow(int) override { throw std::bad_alloc(); }
  } failing;
  std::ostream log(&failing);
  log.exceptions(std::ios::badbit);
  ServiceServer server(*_service, &log);
  const int port = server.bind("127.0.0.1", 0);
  server.start();
  _service->players().add("player", "a password");
  const std::string token = _service->startPlaytest("player").launchToken;
  for (int i = 0; i < 3; ++i) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/m/launch/project/validate", {{"Authorization", token}});
    ASSERT_TRUE(res) << "check " << i;
    EXPECT_EQ(res->body, R"({"valid":true})");
  }
  server.stop();
}

TEST_F(ServiceLimitsTest, RefusedBodiesAreAnsweredAtOnceAndNeverReadToTheEnd) {
  const std::string good = signedUpload("/u/pt1/game");
  // The expiry lies in the future and the signature has a plausible length, so only its value is
  // wrong.
  const std::string forged = "/u/pt1/game?expires=9999999999&sig=" + std::string(64, '0');
  // One TiB, announced but never sent: the refusal has to come from the header alone.
  const std::string huge = "Content-Length: 1099511627776\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    const char* name;
    std::string head;
    // Selects how the body is framed: whole chunks, or plain bytes counted against the announced
    // length.
    bool chunks;
    const char* status;
    const char* member;  // what the kit's question still answers
  };
  const Case cases[] = {
      {"forged signature, huge length", "PUT " + forged + " HTTP/1.1\r\n" + huge, false, "403", nullptr},
      {"forged signature, chunked", "PUT " + forged + " HTTP/1.1\r\n" + chunked, true, "403", nullptr},
      {"signed, length over the limit", "PUT " + good + " HTTP/1.1\r\n" + huge, false, "413", nullptr},
      {"signed, chunked over the limit", "PUT " + good + " HTTP/1.1\r\n" + chunked, true, "413", nullptr},
      {"forged signature waiting for 100 Continue",
       "PUT " + forged + " HTTP/1.1\r\nExpect: 100-continue\r\n" + huge, false, "403", nullptr},
      {"login, huge length", "POST /m/launch/project/auth/ios HTTP/1.1\r\n" + huge, false, "413",
       R"({"authed":false})"},
      {"login, chunked without end", "POST /m/launch/project/auth/ios HTTP/1.1\r\n" + chunked, true,
       "413", R"({"authed":false})"},
      {"token check with a body", "GET /m/launch/project/validate HTTP/1.1\r\n" + huge, false, "413",
       R"({"valid":false})"},
      {"token check, chunked", "GET /m/launch/project/validate HTTP/1.1\r\n" + chunked, true, "413",
       R"({"valid":false})"},
  };
  const std::string piece(64 * 1024, 'x');
  // The size line is hexadecimal: 10000 is 65536, the length of `piece`. No closing zero chunk is
  // ever sent, so the chunked bodies have no end.
  const std::string chunk = "10000\r\n" + piece + "\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(_port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.head + "Host: 127.0.0.1\r\n\r\n"));
    std::atomic<std::size_t> sent{0};
    // Sending needs its own thread, since it blocks once the socket buffers are full and the
    // answer has to be read meanwhile. The join below comes before `sent` is read and before
    // `client` goes out of scope.
    std::thread sender([&] { sent = client.stream(c.chunks ? chunk : piece, kEndless); });
    std::string answer = client.readAll();
    sender.join();
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << answer.substr(0, 200);
    // A client that asks for permission to send must get the refusal itself, not an invitation
    // followed by a refusal.
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
    // The search starts at 1 to skip the status line checked above; a second one would mean that
    // body bytes were taken for another request.
    EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << "one answer, then the close";
    if (c.member) {
      EXPECT_NE(answer.find(c.member), std::string::npos) << answer;
    }
    // The server stopped taking bytes long before the end: what it took is
    // the limit and the sockets' buffers.
    EXPECT_LT(sent, kEndless / 2);
  }
  // Covers the correctly signed cases too: a body that breaks the limit partway leaves no file
  // under the final name.
  EXPECT_FALSE(std::filesystem::exists(_service->uploads().pathFor("pt1", "game").value()));
  EXPECT_TRUE(served());
}

TEST_F(ServiceLimitsTest, HeadersBeyondTheirLimitsEndTheConnection) {
  // Each added line is at most 15 bytes and all of them together about 15 KB, so this request is
  // extreme in its number of lines, not in the length of any.
  std::string manyLines = "GET /m/launch/project/validate HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 1000; ++i) {
    manyLines += "X-Line-" + std::to_string(i) + ": v\r\n";
  }
  struct Case {
    const char* name;
    std::string head;
    std::string endless;  // sent after the head, again and again
  };
  const Case cases[] = {
      {"a header line without end", "GET /m/launch/project/validate HTTP/1.1\r\nX-Long: ",
       std::string(64 * 1024, 'a')},
      {"a request line without end", "GET /", std::string(64 * 1024, 'a')},
      {"header lines without end", "GET /m/launch/project/validate HTTP/1.1\r\n",
       std::string(1000, 'x') + ": y\r\n"},
      {"a thousand header lines", manyLines + "\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(_port);
    ASSERT_TRUE(client.send(c.head));
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
      // The last case is complete after its head; streaming its empty piece would loop for ever.
      if (!c.endless.empty()) {
        sent = client.stream(c.endless, kEndless);
      }
    });
    std::string answer = client.readAll();
    sender.join();
    // No particular error status is required, and a close without any answer passes as well.
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer.substr(0, 200);
    EXPECT_LT(sent, kEndless / 2);
  }
  EXPECT_TRUE(served());
}

// Two readers of one request must never find its body's end in two places:
// a proxy in front would read the rest as a second, smuggled request.
TEST_F(ServiceLimitsTest, DoubtfulBodyLengthsAre400AndTheClose) {
  const std::string login = "POST /m/launch/project/auth/ios HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string body = R"({"username":"a","password":"b","urlScheme":"c"})";
  const std::string smuggled =
      "GET /m/launch/project/validate HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  struct Case {
    const char* name;
    std::string headers;
    const char* status;
  };
  const Case cases[] = {
      {"one length", length, "200"},
      {"the same length twice", length + length, "400"},
      {"two lengths", "Content-Length: 5\r\n" + length, "400"},
      {"a list of lengths", "Content-Length: 5, 5\r\n", "400"},
      {"a length that is not a number", "Content-Length: +5\r\n", "400"},
      {"a length and chunks", length + "Transfer-Encoding: chunked\r\n", "400"},
      {"chunks and a length", "transfer-encoding: chunked\r\n" + length, "400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(_port);
    ASSERT_TRUE(client.send(login + c.headers + "Connection: keep-alive\r\n\r\n" + body + smuggled));
    std::string answer = client.readAll();
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << answer.substr(0, 200);
    if (std::string(c.status) == "400") {
      EXPECT_EQ(answer.find("HTTP/1.1 ", 1), std::string::npos) << "no second answer: " << answer;
    } else {
      EXPECT_NE(answer.find("{\"valid\":false}"), std::string::npos) << answer;
    }
  }
  EXPECT_TRUE(served());
}

TEST_F(ServiceLimitsTest, SlowAndIdleClientsAreCutOff) {
  ConnectionLimits limits;
  // Two limits, for two kinds of client: one that sends nothing runs into the idle timeout, while
  // one that sends a byte every 20 ms is never idle for 300 ms and needs a deadline on the headers
  // as a whole.
  limits.headerDeadline = 300ms;
  limits.idleTimeout = 300ms;
  start(limits);
  const std::string upload = signedUpload("/u/pt1/game");
  struct Case {
    const char* name;
    std::string head;  // sent at once
    char trickle;      // then one byte every 20 ms; 0: nothing
  };
  const Case cases[] = {
      {"idle from the start", "", 0},
      {"headers a byte at a time", "GET /m/launch/project/validate HTTP/1.1\r\nX-Slow: ", 'a'},
      {"idle between requests",
       "GET /m/launch/project/validate HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0},
      {"a body a byte at a time",
       "PUT " + upload + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n", 'b'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(_port);
    ASSERT_TRUE(client.send(c.head));
    // Up to ten seconds, thirty times the deadline.
    int rounds = 0;
    // closedByServer also swallows the answer to the complete request, so that case waits for the
    // close after it.
    for (; rounds < 500 && !client.closedByServer(); ++rounds) {
      if (c.trickle) {
        // The result is ignored: if the server has closed, the next round's check finds out.
        client.send(std::string(1, c.trickle));
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_LT(rounds, 500) << "the server kept the connection";
  }
  // The body that was cut off must not appear as a finished upload.
  EXPECT_FALSE(std::filesystem::exists(_service->uploads().pathFor("pt1", "game").value()));
}

TEST_F(ServiceLimitsTest, ConnectionsOverTheCapAreAnsweredBusyAtOnce) {
  ConnectionLimits limits;
  limits.maxConnections = 4;
  limits.idleTimeout = 60s;
  limits.headerDeadline = 60s;
  start(limits);
  const std::string request =
      "GET /m/launch/project/validate HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::vector<std::unique_ptr<RawClient>> idle;
  for (std::size_t i = 0; i < limits.maxConnections; ++i) {
    // Each served once (so surely taken in), then within a request: none is
    // idle to make room.
    idle.push_back(std::make_unique<RawClient>(_port, "127.0.0." + std::to_string(10 + i)));
    ASSERT_TRUE(idle.back()->send(request + "\r\n"));
    ASSERT_TRUE(idle.back()->readUntil("{\"valid\":false}"));
    ASSERT_TRUE(idle.back()->send("GET /m/launch/project/validate HTTP/1.1\r\n"));
  }
  RawClient extra(_port);
  extra.send(request + "\r\n");
  std::string answer = extra.readAll();
  EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
  idle.pop_back();
  bool servedAgain = false;
  for (int tries = 0; tries < 500 && !servedAgain; ++tries) {
    servedAgain = served();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(servedAgain);
}

// One peer holding many sockets must not shut the players out.
TEST_F(ServiceLimitsTest, OnePeerGetsItsShareAndIdleSocketsMakeRoomForNewOnes) {
  ConnectionLimits limits;
  limits.maxConnections = 6;
  limits.maxConnectionsPerPeer = 4;
  limits.idleTimeout = 60s;
  limits.headerDeadline = 60s;
  limits.trustedProxies = {"127.0.0.9"};
  start(limits);
  const std::string request = "GET /m/launch/project/validate HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  auto validate = [&](RawClient& client) {
    client.send(request + "Connection: close\r\n\r\n");
    return client.readAll();
  };
  // Past its share a peer is refused at once, with the global cap still far off.
  // Each is served once (so it is surely taken in), then stays within a request.
  std::vector<std::unique_ptr<RawClient>> hostile;
  for (int i = 0; i < 4; ++i) {
    hostile.push_back(std::make_unique<RawClient>(_port, "127.0.0.2"));
    ASSERT_TRUE(hostile.back()->send(request + "\r\n"));
    ASSERT_TRUE(hostile.back()->readUntil("{\"valid\":false}"));
    ASSERT_TRUE(hostile.back()->send("GET /m/launch/project/validate HTTP/1.1\r\n"));
  }
  RawClient more(_port, "127.0.0.2");
  EXPECT_EQ(validate(more).rfind("HTTP/1.1 503 ", 0), 0u);
  // A trusted proxy carries many clients: only the global cap holds it. Its
  // two connections are served once and then sit idle, which fills the cap.
  std::vector<std::unique_ptr<RawClient>> proxied;
  for (int i = 0; i < 2; ++i) {
    proxied.push_back(std::make_unique<RawClient>(_port, "127.0.0.9"));
    ASSERT_TRUE(proxied.back()->send(request + "\r\n"));
    ASSERT_TRUE(proxied.back()->readUntil("{\"valid\":false}"));
  }
  // The new player takes the longest idle socket's place. An answer reaches
  // its client a moment before the server counts that connection idle, so a
  // player who comes in between is turned away and tries again.
  std::string answer;
  for (int tries = 0; tries < 200; ++tries) {
    RawClient player(_port, "127.0.0.3");
    answer = validate(player);
    if (answer.rfind("HTTP/1.1 503 ", 0) != 0) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(answer.find("{\"valid\":false}"), std::string::npos) << answer;
  EXPECT_TRUE(proxied.front()->readAll().empty()) << "closed for the player";
  // Sockets within a request are never closed for another.
  for (auto& client : hostile) EXPECT_FALSE(client->closedByServer());
}

TEST_F(ServiceLimitsTest, StopEndsConnectionsThatWouldHangOn) {
  ConnectionLimits limits;
  // With both deadlines far beyond the test's length, only the stop and its grace period can end
  // these connections.
  limits.headerDeadline = 60s;
  limits.idleTimeout = 60s;
  limits.stopGrace = 100ms;
  start(limits);
  RawClient idle(_port);
  RawClient slow(_port);
  ASSERT_TRUE(slow.send("GET /m/launch/project/validate HTTP/1.1\r\nX-Slow: "));
  std::atomic<bool> stopped{false};
  // stop() blocks while connections are being ended, so it runs beside the loop that keeps the
  // slow client busy.
  std::thread stopper([&] {
    _server->stop();
    stopped = true;
  });
  // The slow client keeps going for up to ten seconds unless the stop cuts
  // it off; it is cut off when the stop returns before it gives up.
  for (int rounds = 0; rounds < 500 && !stopped; ++rounds) {
    slow.send("a");
    std::this_thread::sleep_for(20ms);
  }
  // Has to be read before the join: afterwards `stopped` is true in any case and would prove
  // nothing.
  bool cutOff = stopped;
  stopper.join();
  EXPECT_TRUE(cutOff);
  EXPECT_TRUE(idle.closedByServer());
}

TEST_F(ServiceLimitsTest, AccessLogLinesCannotBeForged) {
  struct Case {
    const char* target;
    // The path is logged decoded, with control and non-ASCII bytes written as \xNN. Unescaped, the
    // first target would end its line and start one reading "GET /forged 200". A backslash is
    // doubled so that a typed one cannot pass for such an escape.
    const char* logged;
  };
  const Case cases[] = {
      {"/x%0d%0aGET%20/forged%20200", "GET /x\\x0d\\x0aGET /forged 200 404\n"},
      {"/%1b[31mred", "GET /\\x1b[31mred 404\n"},
      {"/%9b2J", "GET /\\x9b2J 404\n"},
      {"/back%5cslash", "GET /back\\\\slash 404\n"},
  };
  // A multiset counts repeats, so a line logged twice fails as surely as a missing one.
  std::multiset<std::string> expected;
  {
    httplib::Client client("127.0.0.1", _port);
    for (const auto& c : cases) {
      ASSERT_TRUE(client.Get(c.target)) << c.target;
      expected.insert(c.logged);
    }
  }
  _server->stop();  // every line written
  // A line is written once its answer has gone, so two lines may swap places.
  std::multiset<std::string> logged;
  std::istringstream lines(_log.str());
  // getline removes the newline, which is put back to match. A raw line break inside a path would
  // show up as an extra entry.
  for (std::string line; std::getline(lines, line);) logged.insert(line + "\n");
  EXPECT_EQ(logged, expected);
}

TEST_F(ServiceLimitsTest, DataFolderIsOwnerOnlyAndAnExposedSecretIsRefused) {
  std::filesystem::path data = _root / "data";
  std::filesystem::path secret = data / "upload-secret";
  _server.reset();
  _service.reset();
  ::chmod(data.c_str(), 0755);
  Settings settings;
  settings.dataDir = data;
  // A temporary, built and destroyed in this statement: constructing the service is what has to
  // bring the folder from 0755 back to 0700.
  Service{settings};
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);

  struct Case {
    mode_t mode;
    // Any permission for group or others is refused, for reading or writing alike; an owner who
    // can only read is enough.
    bool refused;
  };
  const Case cases[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0620, true},
                        {0644, true}};
  for (const auto& c : cases) {
    // The trace shows the mode in decimal, so 0640 appears as 416.
    SCOPED_TRACE(c.mode);
    ::chmod(secret.c_str(), c.mode);
    if (!c.refused) {
      EXPECT_NO_THROW(Service{settings});
      continue;
    }
    // Caught by hand instead of with EXPECT_THROW because the message is checked too: it has to
    // name the file and its mode and say how to mend it.
    try {
      Service service(settings);
      ADD_FAILURE() << "an exposed secret was used";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(secret.string() + " has mode 0"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
    }
  }
}

TEST_F(ServiceLimitsTest, UploadsCutShortByACrashAreSweptAtStart) {
  httplib::Client client("127.0.0.1", _port);
  ASSERT_EQ(client.Put(signedUpload("/u/pt1/game").c_str(), "kept", "application/octet-stream")->status,
            200);
  std::filesystem::path folder = _service->uploads().pathFor("pt1", "game")->parent_path();
  // The names are a stream, a dot and six characters. The second has no finished "input" beside it
  // and must go all the same.
  for (const char* leftover : {"game.Ab3xYz", "input.000000"}) {
    std::ofstream(folder / leftover) << "half an upload";
  }
  // Restarts on the same folder; the finished "game" has to survive the sweep that removes the two
  // leftovers.
  start({});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"game"});
}

TEST_F(ServiceLimitsTest, ACommandRunBesideTheServerLeavesUploadsInProgressAlone) {
  std::filesystem::path folder = _root / "data" / "uploads" / "pt1";
  std::filesystem::create_directories(folder);
  std::filesystem::path receiving = folder / "game.Ab3xYz";
  std::ofstream(receiving) << "half an upload";
  Settings settings;
  settings.dataDir = _root / "data";
  // Only a Service is constructed here, without a ServiceServer, as a command would do beside the
  // fixture's running server. The sweep must therefore not be part of opening the data folder, or
  // it would delete a file still being received.
  Service command(settings);
  EXPECT_TRUE(std::filesystem::exists(receiving));
}

// An append cut off within its body leaves the stored copy as it was, and no
// half-built copy beside it; the next append at the same offset goes through.
TEST_F(ServiceLimitsTest, AnAppendCutOffMidBodyLeavesThePreviousCopyWhole) {
  const std::string target = signedUpload("/u/pt1/game");
  const std::string kept(64 * 1024, 'k');
  httplib::Client client("127.0.0.1", _port);
  ASSERT_EQ(client.Put(target.c_str(), kept, "application/octet-stream")->status, 200);
  const std::filesystem::path file = _service->uploads().pathFor("pt1", "game").value();
  {
    RawClient cut(_port);
    ASSERT_TRUE(cut.connected());
    ASSERT_TRUE(cut.send("PATCH " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Upload-Offset: 65536\r\nContent-Type: application/offset+octet-stream\r\n"
                         "Content-Length: 100000\r\n\r\n" + std::string(50000, 'x')));
  }
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(file.parent_path()),
                         std::filesystem::directory_iterator());
  };
  for (auto until = std::chrono::steady_clock::now() + 10s;
       entries() > 1 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(entries(), 1);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
  auto res = client.Patch(target.c_str(), {{"Upload-Offset", "65536"}}, "next",
                          "application/offset+octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Upload-Offset"), "65540");
}

// A client that waits for "100 Continue" hears where to resume before it
// sends a body that would be refused.
TEST_F(ServiceLimitsTest, AnAppendAtTheWrongOffsetIsRefusedBeforeItsBody) {
  RawClient client(_port);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("PATCH " + signedUpload("/u/pt1/game") +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                          "Upload-Offset: 5\r\nContent-Type: application/offset+octet-stream\r\n"
                          "Content-Length: 1000000\r\n\r\n"));
  const std::string answer = client.readAll();
  EXPECT_EQ(answer.rfind("HTTP/1.1 409", 0), 0u) << answer;
  EXPECT_NE(answer.find("Upload-Offset: 0\r\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
}

TEST_F(ServiceLimitsTest, PasswordsAreHashedWithAtLeastTheRecommendedCost) {
  _service->players().add("alice", "a password");
  std::ifstream in(_root / "data" / "service.sqlite3", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration; {} is the end
  // iterator.
  std::string everything((std::istreambuf_iterator<char>(in)), {});
  // The parameters are stored in front of the hash: 19456 KiB (19 MiB) of memory, two passes, one
  // lane. The text is matched exactly, so a higher cost means changing this line as well.
  EXPECT_NE(everything.find("$argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos);
}

}  // namespace
}  // namespace vantorix::service
