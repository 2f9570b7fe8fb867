#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorix::platform {

// An absolute URL taken apart by libcurl's URL parser. Nothing is decoded,
// re-encoded or normalised: the parts are the text that was given. Only
// schemes libcurl knows parse; a raw space or other control character does not.
class Url {
 public:
  static std::optional<Url> parse(std::string_view text);

  const std::string& scheme() const { return _scheme; }  // lower case
  // As written; an IPv6 address keeps its brackets ("[::1]"). Empty when the
  // scheme has no host (file:///tmp/x).
  const std::string& host() const { return _host; }
  std::optional<int> port() const { return _port; }  // only when written
  const std::string& path() const { return _path; }  // "/" at least
  std::optional<std::string> query() const { return _query; }  // without "?"

  // 127.0.0.0/8, ::1 (also as an IPv4-mapped loopback) and "localhost".
  bool isLoopbackHost() const;

  // scheme://host[:port]/path, and "?…" when there was a query: the address
  // without user name, password, query or fragment, so that presigned
  // credentials stay out of log lines.
  std::string withoutQuery() const;

 private:
  Url() = default;

  std::string _scheme;
  std::string _host;
  std::optional<int> _port;
  std::string _path;
  std::optional<std::string> _query;
};

}  // namespace vantorix::platform
