#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantorix::platform {

class Base64 {
 public:
  // Decodes base64 text, skipping every character outside its alphabet (line
  // breaks, blanks). Stops at the first "=".
  static std::vector<std::uint8_t> decode(std::string_view text);
};

}  // namespace vantorix::platform
