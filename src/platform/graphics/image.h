#pragma once

#include <cstdint>
#include <vector>

namespace vantorix::platform {

// A decoded picture: width × height pixels, each four bytes R, G, B, A
// (straight alpha), rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace vantorix::platform
