#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vantorix::test {

// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests. It starts
// listening in the constructor and stops in the destructor (which also cuts
// short any answer still being delayed). It records every request it receives
// and answers as it is told:
//
//   HttpTestServer server;
//   server.setAnswer("/validate", {.status = 200, .body = R"({"valid":true})",
//                                  .contentType = "application/json"});
//   server.enqueueAnswer({.drop = HttpTestServer::Drop::BeforeAnswer});
//   ... send to server.url("/validate") ...
//   ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
//
// Which answer a request gets, first match wins: the next queued answer for
// its path, the next queued answer for any path, the standing answer for its
// path, the standing answer for all paths (200 with an empty text/plain body
// unless set). Paths match exactly, as sent, without the query.
// Every method is served: GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS.
// All members are safe to call from any thread.
class HttpTestServer {
 public:
  enum class Drop {
    None,
    BeforeAnswer,  // close the connection without sending a byte of an answer
    MidBody,       // send the head and half the body, then close
  };

  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;  // extra fields
    std::chrono::milliseconds delay{0};  // wait this long first (also before a drop)
    // Wait until release() names this request, so a test decides the order
    // in which answers come back (then the delay, if any).
    bool held = false;
    Drop drop = Drop::None;
  };

  struct RecordedRequest {
    std::string method;
    std::string target;                // the request target as sent: path[?query]
    std::string path;                  // as sent, not decoded, without the query
    std::optional<std::string> query;  // as sent, without "?"; none without "?"
    // Every field received, sorted by name (the server does not keep their
    // order). A field sent with an empty value is not seen: the server drops it.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When the request had arrived whole (body included) on the steady clock.
    std::chrono::steady_clock::time_point arrivedAt;

    // The first field of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
  };

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"; path begins with "/" and may carry a query.
  std::string url(std::string_view path) const;

  void setAnswer(Answer answer);                    // for every path
  void setAnswer(std::string path, Answer answer);  // for this path
  void enqueueAnswer(Answer answer);                // used once, in order
  void enqueueAnswer(std::string path, Answer answer);

  // A copy of every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Waits until at least count requests have arrived; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Lets the held answer to request `index` (counted from 0 in order of
  // arrival, as requests() lists them) go out, now or when it arrives.
  void release(std::size_t index);

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  Answer takeAnswer(const std::string& path);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::vector<bool> released_;  // by request index
  Answer defaultAnswer_;
  std::map<std::string, Answer> pathAnswers_;
  std::deque<Answer> queuedAnswers_;
  std::map<std::string, std::deque<Answer>> queuedPathAnswers_;
};

}  // namespace vantorix::test
