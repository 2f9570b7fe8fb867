#pragma once

#include <cstdint>
#include <vector>

namespace vantorix::platform {

// A line of text drawn as coverage: one byte per pixel, 0 (none) to 255 (full),
// rows top to bottom. At one pixel per point its size is the text's measured
// size rounded up; `baseline` is the distance in pixels from the top row to
// the baseline. The colour is the drawer's business.
struct TextBitmap {
  int width = 0;
  int height = 0;
  double baseline = 0.0;
  std::vector<std::uint8_t> coverage;

  std::uint8_t at(int x, int y) const { return coverage[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace vantorix::platform
