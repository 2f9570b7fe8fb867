/*
 * Splits an address into parts with libcurl's URL API and then answers questions from the stored
 * parts alone. Url::parse is the one way to get a Url from text: it yields a filled value or
 * nullopt, and the libcurl handle is freed before it returns. The loopback test looks nothing up,
 * so a host name counts as loopback only by its spelling.
 */
#include "platform/net/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace vantorix::platform {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// One part as written; nullopt when the URL has none.
std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
    return std::nullopt;
  }
  // Owned before the copy is made, so libcurl's buffer is freed even if building the string
  // throws.
  std::unique_ptr<char, CurlTextDeleter> owned(raw);
  return std::string(raw);
}

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 0x7F have where char is signed.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // curl_url_set wants a NUL-terminated string; an embedded NUL would cut the
  // address short, so such text does not parse at all.
  if (text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) {
    return std::nullopt;
  }
  const std::string copy(text);
  // CURLU_PATH_AS_IS keeps dot segments: "/a/../b" is not shortened to "/b".
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  Url url;
  url._scheme = lowerCase(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  url._host = part(handle.get(), CURLUPART_HOST).value_or("");
  url._path = part(handle.get(), CURLUPART_PATH).value_or("/");
  url._query = part(handle.get(), CURLUPART_QUERY);
  if (const auto port = part(handle.get(), CURLUPART_PORT)) {
    try {
      url._port = std::stoi(*port);
    } catch (...) {
      return std::nullopt;
    }
  }
  return url;
}

bool Url::isLoopbackHost() const {
  std::string host = lowerCase(_host);
  // One trailing dot only marks the name as fully qualified, so "localhost." is tested as
  // "localhost".
  if (!host.empty() && host.back() == '.') {
    host.pop_back();
  }
  if (host == "localhost") {
    return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    host = host.substr(0, host.find('%'));  // a zone does not change the address
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
      return false;
    }
    if (IN6_IS_ADDR_LOOPBACK(&v6)) {
      return true;
    }
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string Url::withoutQuery() const {
  // parse never asks for user, password or fragment, so there is nothing of them to strip here.
  std::string text = _scheme + "://" + _host;
  if (_port) {
    text += ":" + std::to_string(*_port);
  }
  text += _path;
  if (_query) {
    text += "?\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
  }
  return text;
}

}  // namespace vantorix::platform
