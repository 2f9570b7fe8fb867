/*
 * Checks the scheme and assembles the launch URL, encoding each text value twice on the way. The
 * encoding itself is left to libcurl.
 */
#include "launch_url.h"

#include <new>
#include <stdexcept>

#include <curl/curl.h>

namespace vantorix::service {
namespace {

// Plain ASCII ranges: unlike `std::isalpha`, independent of the locale and defined for negative
// `char` values.
bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The second pass encodes the percent signs of the first: "&" becomes "%26" and then "%2526",
// which the first decoding turns back into "%26" and the second into "&".
std::string encodeTwice(std::string_view text) {
  return LaunchUrl::percentEncode(LaunchUrl::percentEncode(text));
}

}  // namespace

bool LaunchUrl::isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) {
    return false;
  }
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

std::string LaunchUrl::percentEncode(std::string_view text) {
  // libcurl keeps exactly the unreserved characters and writes upper-case hex.
  // It takes a length of 0 as "up to the first NUL", past the end of a view.
  if (text.empty()) return {};
  char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!escaped) throw std::bad_alloc();
  // Copied before `curl_free`, since the buffer belongs to libcurl.
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

std::string LaunchUrl::build(std::string_view scheme, std::string_view launchToken,
                             std::string_view gameEventUrl, std::string_view inputEventUrl,
                             std::int64_t recordingStartedAtMs) {
  if (!isValidScheme(scheme)) {
    throw std::invalid_argument("invalid URL scheme: " + std::string(scheme));
  }
  std::string url(scheme);
  url.append("://validate?launchToken=").append(encodeTwice(launchToken));
  url.append("&gameEventUrl=").append(encodeTwice(gameEventUrl));
  url.append("&inputEventUrl=").append(encodeTwice(inputEventUrl));
  // Decimal digits and a minus sign are unreserved, so encoding would not change this value.
  url.append("&recordingStartedAt=").append(std::to_string(recordingStartedAtMs));
  return url;
}

}  // namespace vantorix::service
