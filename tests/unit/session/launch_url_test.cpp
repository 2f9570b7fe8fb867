#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "session/launch_url.h"
#include "session/percent_decoding.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

// A launch token of 52 characters without "%", "+" or "&"; the player
// identifier is its characters 24 to 47.
const std::string T = "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX0123";

using Text = std::optional<std::string>;

struct UrlCase {
  const char* name;
  std::string url;
  bool forTheKit;
  Text game;
  Text input;
  std::int64_t start;
  Text token;
  bool configuresRecording;
};

TEST(LaunchUrl, PicksOutTheFourValues) {
  const std::string g = "game-scheme://validate?";
  const UrlCase cases[] = {
      {"example 1: plain address with its own query", g + "launchToken=" + T +
       "&gameEventUrl=/g?q=ab+cd&n=60&recordingStartedAt=1700000000000",
       true, "/g?q=ab%2Bcd&n=60", {}, 1700000000000, T, true},
      {"example 2: encoded address decoded twice", g + "launchToken=" + T +
       "&inputEventUrl=%2Fi%3Fq%3Dx%252By%26n%3D1", true, {}, "/i?q=x%2By&n=1", 0, T, true},
      {"example 3: other & stays in the token", g + "launchToken=" + T + "&foo=1&gameEventUrl=/g",
       true, "/g", {}, 0, T + "&foo=1", true},
      {"example 4: token only in the first pair", g + "gameEventUrl=/g&launchToken=" + T,
       true, "/g&launchToken=" + T, {}, 0, {}, true},
      {"example 5: another host", "game-scheme://settings?launchToken=" + T, false, {}, {}, 0, {}, false},
      {"host differs in letter case", "game-scheme://Validate?launchToken=" + T, false, {}, {}, 0, {}, false},
      {"host in capitals", "game-scheme://VALIDATE?launchToken=" + T, false, {}, {}, 0, {}, false},
      {"no host", "game-scheme:validate?launchToken=" + T, false, {}, {}, 0, {}, false},
      {"no question mark", "game-scheme://validate/launchToken=" + T, false, {}, {}, 0, {}, false},
      {"user and port around the host", "game-scheme://me@validate:7/?launchToken=" + T,
       true, {}, {}, 0, T, false},
      {"empty query", g, true, {}, {}, 0, {}, false},
      {"token but no address", g + "launchToken=" + T, true, {}, {}, 0, T, false},
      {"empty token", g + "launchToken=&gameEventUrl=/g", true, "/g", {}, 0, "", true},
      {"empty game address beside an input address", g + "gameEventUrl=&inputEventUrl=/i",
       true, "", "/i", 0, {}, true},
      {"both addresses empty", g + "gameEventUrl=&inputEventUrl=", true, "", "", 0, {}, false},
      {"duplicate key: the last counts", g + "gameEventUrl=/a&gameEventUrl=/b", true, "/b", {}, 0, {}, true},
      {"plus written plainly", g + "gameEventUrl=/g?a+b", true, "/g?a%2Bb", {}, 0, {}, true},
      {"plus written %2B", g + "gameEventUrl=/g?a%2Bb", true, "/g?a%2Bb", {}, 0, {}, true},
      {"plus written %252B", g + "gameEventUrl=/g?a%252Bb", true, "/g?a%2Bb", {}, 0, {}, true},
      {"plus in the token", g + "launchToken=" + T + "+", true, {}, {}, 0, T + "%2B", false},
      {"|| in the URL splits", g + "launchToken=" + T + "||gameEventUrl=/g||x=1", true, "/g", {}, 0, T, true},
      {"encoded || splits too", g + "launchToken=" + T + "%7C%7CinputEventUrl=/i", true, {}, "/i", 0, T, true},
      {"a longer key is split off as well", g + "launchToken=" + T + "&gameEventUrlX=/x",
       true, {}, {}, 0, T, false},
      {"# is part of the query", g + "gameEventUrl=/g#top", true, "/g#top", {}, 0, {}, true},
      {"whole text fails to decode", g + "launchToken=" + T + "&gameEventUrl=/g%zz", true, {}, {}, 0, {}, false},
      {"whole text is not UTF-8", g + "launchToken=" + T + "&gameEventUrl=/g%FF", true, {}, {}, 0, {}, false},
      {"second decoding fails: that pair is skipped", g + "launchToken=" + T + "&gameEventUrl=/g%25zz",
       true, {}, {}, 0, T, false},
      {"pair without =: skipped", g + "launchToken=" + T + "&gameEventUrl", true, {}, {}, 0, T, false},
      {"start with white space, sign and a tail", g + "gameEventUrl=/g&recordingStartedAt=%20-12ms",
       true, "/g", {}, -12, {}, true},
      {"start that is not a number", g + "gameEventUrl=/g&recordingStartedAt=soon", true, "/g", {}, 0, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto launch = LaunchUrl::parse(c.url);
    ASSERT_EQ(launch.has_value(), c.forTheKit);
    if (!launch) continue;
    EXPECT_EQ(launch->gameEventUrl(), c.game);
    EXPECT_EQ(launch->inputEventUrl(), c.input);
    EXPECT_EQ(launch->recordingStart(), c.start);
    EXPECT_EQ(launch->launchToken(), c.token);
    EXPECT_EQ(launch->configuresRecording(), c.configuresRecording);
  }
}

TEST(LaunchUrl, RewritesOnlyTheThreeSeparatorsInOrder) {
  EXPECT_EQ(LaunchUrl::rewriteSeparators("launchToken=T&gameEventUrl=/g?q=ab+cd&n=60&recordingStartedAt=1"),
            "launchToken=T||gameEventUrl=/g?q=ab+cd&n=60||recordingStartedAt=1");
  EXPECT_EQ(LaunchUrl::rewriteSeparators("a&inputEventUrl=&recordingStartedAt&gameEventUrl&&x"),
            "a||inputEventUrl=||recordingStartedAt||gameEventUrl&&x");
  // Encoded separators are not rewritten: the "&" must be written plainly.
  EXPECT_EQ(LaunchUrl::rewriteSeparators("a%26gameEventUrl=/g"), "a%26gameEventUrl=/g");
}

TEST(LaunchUrl, ParseQueryStringSplitsAtDoubleBars) {
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(VantorixSDK::parseQueryString(std::nullopt), Map{});
  EXPECT_EQ(VantorixSDK::parseQueryString(""), Map{});
  EXPECT_EQ(VantorixSDK::parseQueryString("a=1||||b=x=y||c"), (Map{{"a", "1"}, {"b", "x=y"}}));
  EXPECT_EQ(VantorixSDK::parseQueryString("%61=%31+||a=2||=empty"), (Map{{"a", "2"}, {"", "empty"}}));
  EXPECT_EQ(VantorixSDK::parseQueryString("k=%zz||%zz=v||ok=1"), (Map{{"ok", "1"}}));
  EXPECT_EQ(VantorixSDK::parseQueryString("Key=1||key=2"), (Map{{"Key", "1"}, {"key", "2"}}));
}

TEST(LaunchUrl, ReadsDecimalsLikeTheCompanionWritesThem) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  const std::pair<std::string, std::int64_t> cases[] = {
      {"1700000000000", 1700000000000},
      {" \t\n42", 42},
      {"+5", 5},
      {"-7x", -7},
      {"12 34", 12},
      {"- 3", 0},
      {"", 0},
      {"abc", 0},
      {"9223372036854775807", highest},
      {"9223372036854775808", highest},
      {"99999999999999999999999", highest},
      {"-9223372036854775808", lowest},
      {"-9223372036854775809", lowest},
      {"000000000000000000000000012", 12},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(LaunchUrl::readDecimal(text), expected) << '"' << text << '"';
  }
}

TEST(PercentDecoding, FailsOnBadEscapesAndOnBytesThatAreNotUtf8) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a%41b", "aAb"},
      {"%2b+", "++"},
      {"%C3%A9", "\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {std::string("%00"), std::string(1, '\0')},
      {"", ""},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"a%4", std::nullopt},
      {"%G1", std::nullopt},
      {"%1G", std::nullopt},
      {"%FF", std::nullopt},
      {"%C3", std::nullopt},
      {"%C0%AF", std::nullopt},
      {"%E0%80%AF", std::nullopt},
      {"%ED%A0%80", std::nullopt},
      {"%F4%90%80%80", std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(PercentDecoding::decode(text), expected) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vantorix
