#pragma once

#include <string_view>

namespace vantorix::platform {

// The font files built into the kit (fonts/ in the source tree): the bytes
// of DejaVu Sans and DejaVu Sans Bold, for a machine that has no fonts.
class EmbeddedFonts {
 public:
  static std::string_view regular();
  static std::string_view bold();
};

}  // namespace vantorix::platform
