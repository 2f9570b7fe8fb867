#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorix {

// Percent-decoding as the launch URL needs it: every "%" followed by two
// hexadecimal digits stands for one byte, everything else stands for itself
// ("+" included), and the bytes must form valid UTF-8. A "%" without two
// hexadecimal digits, or bytes that are not UTF-8, give no text at all.
class PercentDecoding {
 public:
  static std::optional<std::string> decode(std::string_view text);
};

}  // namespace vantorix
