#pragma once

#include <cstdint>

namespace vantorix {

// One copy of the watermark text to draw: its top-left corner in canvas units.
// Every behaviour sets orientation 0; the overlay draws every copy upright.
struct RenderItem {
  float x = 0;
  float y = 0;
  std::int32_t orientation = 0;

  friend bool operator==(const RenderItem&, const RenderItem&) = default;
};

}  // namespace vantorix
