// The launch URL: how its query becomes pairs, and what the kit does with them.

#include "session/launch_url.h"
#include "session/percent_decoding.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

void VantorixSDK::processUrlRequest(std::string_view url) {
  const auto launch = LaunchUrl::parse(url);
  if (!launch) return;
  if (launch->configuresRecording()) {
    initialiseEventsWithGameEventUrl(launch->gameEventUrl(), launch->inputEventUrl(), launch->recordingStart());
  }
  // Even an empty token counts: it clears the one in force.
  if (auto token = launch->launchToken()) {
    setAuthToken(std::move(token));
    if (_validationCallbackSet) validate(_validationCallback.get());
  }
}

std::map<std::string, std::string> VantorixSDK::parseQueryString(std::optional<std::string> query) {
  std::map<std::string, std::string> pairs;
  if (!query) return pairs;
  const std::string_view text = *query;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find("||", start);
    const auto component = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only the first "=" separates, so a value may hold more of them. A
    // component without one, or that does not decode, carries no pair.
    if (const auto equals = component.find('='); equals != std::string_view::npos) {
      auto key = PercentDecoding::decode(component.substr(0, equals));
      auto value = PercentDecoding::decode(component.substr(equals + 1));
      if (key && value) {
        // A plus sign stays encoded, so that an upload address keeps it as written.
        std::string rewritten;
        for (char c : *value) {
          if (c == '+') {
            rewritten += "%2B";
          } else {
            rewritten += c;
          }
        }
        pairs[std::move(*key)] = std::move(rewritten);
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return pairs;
}

}  // namespace vantorix
