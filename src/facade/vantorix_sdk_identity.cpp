// The launch token in force, the player identifier cut from it, and the
// current time as the watermark shows it.

#include <ctime>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "facade/facade.h"
#include "facade/timestamp.h"
#include "platform/runtime/clock.h"
#include "session/validation.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

constexpr std::size_t kMinimumTokenLength = 48;
constexpr std::size_t kUserIdStart = 24;
constexpr std::size_t kUserIdEnd = 48;
constexpr const char* kNoUserId = "no-user-id";

// The token's length and the player identifier's positions count UTF-16 code
// units of the UTF-8 text: one per character, two for one beyond U+FFFF (for
// ASCII, its characters). A character that a position falls inside stays with
// the part it starts in. Nothing when the token is too short.
std::optional<std::string> userIdOf(std::string_view token) {
  std::size_t units = 0;
  std::size_t idBegin = token.size();
  std::size_t idEnd = token.size();
  for (std::size_t at = 0; at < token.size(); ++at) {
    const auto byte = static_cast<unsigned char>(token[at]);
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (units >= kUserIdStart && idBegin == token.size()) idBegin = at;
    if (units >= kUserIdEnd && idEnd == token.size()) idEnd = at;
    units += byte >= 0xF0 ? 2 : 1;
  }
  if (units < kMinimumTokenLength) return std::nullopt;
  return std::string(token.substr(idBegin, idEnd - idBegin));
}

}  // namespace

// A token that cannot go into the check's header as it is (a control
// character would add fields of its own) counts as none at all.
void VantorixSDK::setAuthToken(std::optional<std::string> token) {
  std::optional<std::string> userId;
  if (token && Validation::isSendableToken(*token)) userId = userIdOf(*token);
  if (userId) {
    _facade.variables().userId.set(std::move(*userId));
    _facade.variables().authToken.set(std::move(token));
  } else {
    _facade.variables().authToken.set(std::nullopt);
    _facade.variables().userId.set(kNoUserId);
  }
}

// A class operation: the process kit's player.
std::string VantorixSDK::getUserId() { return Facade::shared().variables().userId.get(); }

// "yyyy:MM:dd'T'HH:mm:ssXXX" in the process's local time zone: colons in the
// date too, no fraction of a second, and "Z" for an offset of zero.
std::string timestampAt(platform::Clock::WallTime wall) {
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

// A class operation: on the process kit's clock.
std::string VantorixSDK::getTimestamp() { return timestampAt(Facade::shared().platform().clock().wallNow()); }

}  // namespace vantorix
