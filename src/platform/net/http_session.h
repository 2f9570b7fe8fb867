#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/http_request.h"
#include "platform/net/http_response.h"
#include "platform/net/http_transport.h"
#include "platform/net/url.h"
#include "platform/runtime/no_destructor.h"

namespace vantorix::platform {

// The process's HTTP client. Each request runs on a thread of the session's
// own; a completion may block (a retry pause) without holding up other
// requests, because a busy thread is never handed a second request.
//
// What goes on the wire: only http and https, redirects followed only when a
// request asks for it (HttpRequest::followRedirects), TLS peers
// verified, no header fields of the session's own beyond libcurl's usual Host
// and Accept. A body of POST, PUT or PATCH (or any request with a body) goes
// with a Content-Length, never chunked, and without "Expect: 100-continue".
//
// What a peer can make it hold is bounded: an answer's body as the request
// says (HttpRequest::responseBody), its header fields to 64 KiB in all, and
// every request ends by its deadline, however slowly the peer trickles.
class HttpSession : public HttpTransport {
 public:

  // Never destroyed: requests may still be running while the process exits.
  static HttpSession& shared();

  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Returns at once. The completion runs exactly once, on a background thread
  // of the session (never the caller's thread), also for an address that does
  // not parse or a disallowed scheme (a transport error then). An exception
  // thrown by the completion is swallowed.
  void send(HttpRequest request, Completion completion) override;

  // Whether a redirect from `from` to `to` may be followed: to https, or from
  // http to http on a loopback host; never from https down to http.
  static bool mayFollowRedirect(const Url& from, const Url& to);

  // --- For tests ---
  // No bytes moved for this long ends a request as a transport error; a slow
  // but moving transfer is never cut off. Default 60 s. Applies to requests
  // started afterwards. The stall is measured in whole seconds over a short
  // moving window, so after a fast transfer it may end a few seconds later.
  void setTimeoutForTesting(std::chrono::milliseconds timeout);
  // The longest a whole request may take, moving or not; past it the request
  // ends as a transport error. Default 300 s. Applies to requests started
  // afterwards.
  void setDeadlineForTesting(std::chrono::milliseconds deadline);
  // Entries "host:port:address" that requests started afterwards use instead
  // of looking the host up, so a test about an address off this machine
  // reaches a receiver on 127.0.0.1. While any are set, a connection to an
  // address off loopback is refused. Empty: none.
  void setResolveForTesting(std::vector<std::string> entries);

 private:
  struct Job {
    HttpRequest request;
    Completion completion;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds deadline;
    std::vector<std::string> resolve;
  };

  friend class NoDestructor<HttpSession>;
  HttpSession();
  void workerLoop();
  void startWorker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t workers_ = 0;
  std::size_t idleWorkers_ = 0;
  std::atomic<long long> timeoutMs_{60'000};
  std::atomic<long long> deadlineMs_{300'000};
  std::vector<std::string> resolveForTesting_;  // under mutex_
};

}  // namespace vantorix::platform
