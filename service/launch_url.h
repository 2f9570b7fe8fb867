#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorix::service {

// The URL with which the companion app opens the game for a play-test:
//   SCHEME://validate?launchToken=T&gameEventUrl=G&inputEventUrl=I&recordingStartedAt=MS
// The kit percent-decodes the whole query once and each value once more, so
// every value is percent-encoded twice: an upload address keeps its own "?",
// "&" and "=" and cannot be mistaken for the next key.
class LaunchUrl {
 public:
  // A URL scheme: a letter, then letters, digits, "+", "-" or ".".
  static bool isValidScheme(std::string_view scheme);
  // Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX.
  static std::string percentEncode(std::string_view text);
  // Throws std::invalid_argument for an invalid scheme.
  static std::string build(std::string_view scheme, std::string_view launchToken,
                           std::string_view gameEventUrl, std::string_view inputEventUrl,
                           std::int64_t recordingStartedAtMs);
};

}  // namespace vantorix::service
