#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/manual_clock_scope.h"
#include "support/scoped_environment.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using Text = std::optional<std::string>;

// The exported variables and the static operations are the process kit's:
// a test gives back the token, the clock and the zone as it found them.
class IdentityTest : public ::testing::Test {
 protected:
  void TearDown() override { VantorixSDK::sharedInstance().setAuthToken(std::nullopt); }
};

// Lengths and positions count UTF-16 code units: a character beyond U+FFFF
// counts two. Only control characters (and text that is not UTF-8) refuse a
// token, since they could add header fields to the check.
TEST_F(IdentityTest, TokenOfAtLeast48CodeUnitsWithoutControlCharactersGivesTheIdentifier) {
  const std::string first24 = "abcdefghijklmnopqrstuvwx";
  const std::string id = "ABCDEFGHIJKLMNOPQRSTUVWX";
  const std::string e = "\xC3\xA9";            // U+00E9, one unit
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two units
  struct Case {
    const char* name;
    Text token;
    Text storedToken;
    std::string userId;
  };
  const Case cases[] = {
      {"exactly 48", first24 + id, first24 + id, id},
      {"longer: the tail plays no part", first24 + id + "tail", first24 + id + "tail", id},
      {"47", first24 + id.substr(0, 23), {}, "no-user-id"},
      {"empty", "", {}, "no-user-id"},
      {"absent", {}, {}, "no-user-id"},
      {"a blank", first24 + id + " x", first24 + id + " x", id},
      {"a blank in the identifier", first24 + "ABCDEFGHIJK MNOPQRSTUVWX", first24 + "ABCDEFGHIJK MNOPQRSTUVWX",
       "ABCDEFGHIJK MNOPQRSTUVWX"},
      {"beyond ASCII before the identifier", e + first24.substr(1) + id, e + first24.substr(1) + id, id},
      {"beyond ASCII in the identifier", first24 + e + id.substr(1), first24 + e + id.substr(1), e + id.substr(1)},
      {"beyond U+FFFF counts two", grin + first24.substr(2) + id, grin + first24.substr(2) + id, id},
      {"47 units in 49 bytes", grin + first24.substr(3) + id, {}, "no-user-id"},
      {"a character across position 24 stays before it", first24.substr(0, 23) + grin + id,
       first24.substr(0, 23) + grin + id, id.substr(0, 23)},
      {"a line break", first24 + id + "\r\nX-Extra: 1", {}, "no-user-id"},
      {"a tab", first24 + id + "\t", {}, "no-user-id"},
      {"a NUL", first24 + id + std::string(1, '\0'), {}, "no-user-id"},
      {"DEL", first24 + id + "\x7F", {}, "no-user-id"},
      {"not UTF-8", first24 + id + "\xFF", {}, "no-user-id"},
  };
  auto& sdk = VantorixSDK::sharedInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an accepted token, so a refusal is seen to clear it.
    sdk.setAuthToken(std::string(48, 'k'));
    ASSERT_EQ(VantorixSDK::getUserId(), std::string(24, 'k'));
    sdk.setAuthToken(c.token);
    EXPECT_EQ(_authToken.get(), c.storedToken);
    EXPECT_EQ(_userId.get(), c.userId);
    EXPECT_EQ(VantorixSDK::getUserId(), c.userId);
  }
}

TEST_F(IdentityTest, TimestampInTheLocalZoneWithColonsAndZForUtc) {
  test::ManualClockScope clock;
  // 2024-03-15 13:07:09.750 UTC: the fraction is not shown.
  clock->setWallTime(platform::Clock::WallTime(std::chrono::milliseconds(1'710'508'029'750)));
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "2024:03:15T13:07:09Z"},
      {"CET-1", "2024:03:15T14:07:09+01:00"},
      {"<-0330>3:30", "2024:03:15T09:37:09-03:30"},
      {"<+0545>-5:45", "2024:03:15T18:52:09+05:45"},
      {"<-12>12", "2024:03:15T01:07:09-12:00"},
      {"<+14>-14", "2024:03:16T03:07:09+14:00"},
  };
  {
    test::ScopedEnvironment environment;
    for (const auto& [zone, expected] : cases) {
      environment.set("TZ", zone);
      tzset();
      EXPECT_EQ(VantorixSDK::getTimestamp(), expected) << zone;
    }
  }
  tzset();  // the zone the process had
}

}  // namespace
}  // namespace vantorix
