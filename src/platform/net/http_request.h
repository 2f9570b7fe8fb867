#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantorix::platform {

// One HTTP request as the kit builds it. The session sends exactly this: the
// method, the address unchanged, these header fields in this order (besides
// libcurl's usual Host and Accept) and the body.
struct HttpRequest {
  std::string method = "GET";  // "GET", "POST", "PUT", ...
  // Sent exactly as given, never re-encoded. Only http and https are allowed.
  std::string url;
  // In order. A field with an empty value is sent empty, not left out. A name
  // or value holding a line break or NUL is refused as a transport error.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // the body, when bodyFile is empty
  // When set, the body is streamed from this file, never held in memory...
  std::string bodyFile;
  // ...sending exactly its bytes from bodyFileOffset on, bodyFileLength of
  // them: its first bodyFileLength bytes when the offset is 0, the bytes
  // after the receiver's copy for an append.
  std::uint64_t bodyFileOffset = 0;
  std::uint64_t bodyFileLength = 0;
  // When set, the body comes from this open file instead of opening bodyFile
  // again (which then only names it): for a caller that has checked what it
  // opened.
  std::shared_ptr<std::FILE> bodyFileHandle;
  // Follow up to five redirects: to https only (plain http only from http to
  // a loopback host), and "Authorization" only to the original scheme, host
  // and port. 303, and 301 or 302 after a POST, go on as a GET without body.
  // Off by default: an upload's presigned address is exact.
  bool followRedirects = false;

  // What becomes of the answer's body: kept (up to responseBodyLimit bytes; a
  // longer body ends the request as a transport error) or read and dropped,
  // for answers nobody looks at, such as an upload's.
  enum class ResponseBody { Keep, Drop };
  ResponseBody responseBody = ResponseBody::Keep;
  std::size_t responseBodyLimit = 64 * 1024;
};

}  // namespace vantorix::platform
