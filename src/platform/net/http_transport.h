#pragma once

#include <functional>

#include "platform/net/http_request.h"
#include "platform/net/http_response.h"

namespace vantorix::platform {

// What the kit needs of HTTP: one request, one outcome. HttpSession is the
// real one; a test hands in its own to fail in ways a real peer cannot on
// demand. Request building, what counts as success, retries and log lines
// stay with the callers.
class HttpTransport {
 public:
  using Completion = std::function<void(const HttpResponse&)>;

  virtual ~HttpTransport() = default;

  // Returns at once. The completion runs exactly once, on a thread of the
  // transport's own (never the caller's thread).
  virtual void send(HttpRequest request, Completion completion) = 0;
};

}  // namespace vantorix::platform
