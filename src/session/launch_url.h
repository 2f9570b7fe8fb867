#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix {

// What a launch URL from the companion app carries, picked out of its text:
//
//   scheme://validate?launchToken=T&gameEventUrl=G&inputEventUrl=I&recordingStartedAt=MS
//
// Only an "&" that introduces "recordingStartedAt", "gameEventUrl" or
// "inputEventUrl" starts a new pair, so that the upload addresses, which carry
// queries of their own, survive whole. The query is percent-decoded as a whole
// before it is split, and each key and value once more after.
class LaunchUrl {
 public:
  // Absent when the URL is not for the kit: its host is not exactly
  // "validate" (letter case included), or it has no "?".
  static std::optional<LaunchUrl> parse(std::string_view url);

  // The host as written in the URL's text, absent when it has none.
  static std::optional<std::string_view> hostOf(std::string_view url);
  // Replaces "&" by "||" before the three keys that may follow the token, on
  // the raw text, in time linear in its length.
  static std::string rewriteSeparators(std::string query);
  // Leading white space, an optional sign, then digits up to the first other
  // character; a value beyond the 64-bit range gives the nearest bound, and no
  // digits give 0.
  static std::int64_t readDecimal(std::string_view text);

  // Splits a decoded query at "||" into pairs, each at its first "=", and
  // percent-decodes each key and value once more; components without "=" or
  // that do not decode carry no pair. A plus sign in a value stays encoded.
  static std::map<std::string, std::string> parseQueryString(std::optional<std::string> query);

  // Every pair of the query; empty when the query did not decode as a whole.
  const std::map<std::string, std::string>& pairs() const { return _pairs; }
  std::optional<std::string> value(const std::string& key) const;

  std::optional<std::string> gameEventUrl() const { return value("gameEventUrl"); }
  std::optional<std::string> inputEventUrl() const { return value("inputEventUrl"); }
  // Milliseconds since the Unix epoch; 0 when missing or not a number.
  std::int64_t recordingStart() const;
  // Present whenever the key is, even with an empty value.
  std::optional<std::string> launchToken() const { return value("launchToken"); }
  // At least one upload address is present and not empty.
  bool configuresRecording() const;

 private:
  explicit LaunchUrl(std::map<std::string, std::string> pairs) : _pairs(std::move(pairs)) {}

  std::map<std::string, std::string> _pairs;
};

}  // namespace vantorix
