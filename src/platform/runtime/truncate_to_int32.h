#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vantorix::platform {

// Truncation toward zero of the kit's float-to-integer conversions. Out of
// range values saturate and NaN gives 0, as the phone's processor does,
// rather than being undefined.
inline std::int32_t truncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace vantorix::platform
