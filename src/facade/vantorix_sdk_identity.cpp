// The launch token in force, the player identifier cut from it, and the
// current time as the watermark shows it.

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime/clock.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

constexpr std::size_t kMinimumTokenLength = 48;
constexpr std::size_t kUserIdStart = 24;
constexpr std::size_t kUserIdLength = 24;
constexpr const char* kNoUserId = "no-user-id";

// The token goes into an HTTP header field as it is, so it must be visible
// ASCII: a line break would add fields of its own, and with ASCII only the
// identifier's positions are plain byte positions.
bool isAcceptableToken(const std::string& token) {
  return token.size() >= kMinimumTokenLength &&
         std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

}  // namespace

void VantorixSDK::setAuthToken(std::optional<std::string> token) {
  if (token && isAcceptableToken(*token)) {
    _userId.set(token->substr(kUserIdStart, kUserIdLength));
    _authToken.set(std::move(token));
  } else {
    _authToken.set(std::nullopt);
    _userId.set(kNoUserId);
  }
}

std::string VantorixSDK::getUserId() { return _userId.get(); }

// "yyyy:MM:dd'T'HH:mm:ssXXX" in the process's local time zone: colons in the
// date too, no fraction of a second, and "Z" for an offset of zero.
std::string VantorixSDK::getTimestamp() {
  const auto wall = platform::Clock::current().wallNow();
  const std::time_t seconds = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(wall.time_since_epoch()).count());
  std::tm local{};
  localtime_r(&seconds, &local);

  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d:%02d:%02dT%02d:%02d:%02d", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const long offsetMinutes = local.tm_gmtoff / 60;  // seconds of an offset are not shown
  if (offsetMinutes == 0) {
    std::snprintf(text + length, sizeof text - length, "Z");
  } else {
    const long magnitude = std::labs(offsetMinutes);
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
  }
  return text;
}

}  // namespace vantorix
