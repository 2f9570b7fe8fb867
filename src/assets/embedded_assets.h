#pragma once

#include <string_view>

namespace vantorix {

// The pictures the kit carries inside itself, as base64 text copied into the
// library at build time from src/assets/ (see cmake/EmbedAssets.cmake).
class EmbeddedAssets {
 public:
  // A PNG of 320 x 480, 8-bit RGBA, as base64 text for platform::Base64::decode.
  static std::string_view loginBackgroundBase64();
};

}  // namespace vantorix
