#pragma once

#include <string>

#include "platform/runtime/clock.h"

namespace vantorix {

// `wall` as VantorixSDK::getTimestamp() shows the time: for a kit's watermark,
// which goes by the kit's own clock.
std::string timestampAt(platform::Clock::WallTime wall);

}  // namespace vantorix
