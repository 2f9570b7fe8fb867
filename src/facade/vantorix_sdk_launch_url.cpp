// The launch URL: how its query becomes pairs, and what the kit does with them.

#include "facade/facade.h"
#include "session/launch_url.h"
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
    _facade.admission().tokenChanged();
  }
}

std::map<std::string, std::string> VantorixSDK::parseQueryString(std::optional<std::string> query) {
  return LaunchUrl::parseQueryString(std::move(query));
}

}  // namespace vantorix
