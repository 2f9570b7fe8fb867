#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorix::platform {

// The outcome of one HTTP request: either a transport error (no complete
// response arrived) or the response's status, header fields and body.
struct HttpResponse {
  // No response arrived: refused, reset, time-out, TLS, a bad address, a
  // disallowed scheme, a body file that cannot be read, a connection that
  // closed before the whole body came.
  bool transportError = false;
  std::string error;  // human-readable transport error
  long statusCode = 0;
  // In the order received, of the final response only.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first field of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace vantorix::platform
