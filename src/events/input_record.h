#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorix {

// The two kinds of input event the overlay records, as the list of values it
// hands to emitInputEvent. The input event file keeps each list after its
// time with the first value raised by one, so the words after a record's
// time sit at the same positions as the list's values and their count is
// the list's length.
struct InputRecord {
  // The values' positions in the list (and in the words after the time).
  enum Field : std::size_t {
    kCount = 0,  // the number of values after this one
    kZero = 1,   // always 0
    kKind = 2,   // a Kind
    kMarker = 3,
    kX = 4,  // touch moved only, scaled so that the captured width is kFullScale
    kY = 5,  // touch moved only, scaled so that the captured height is kFullScale
    kLandscape = 6,  // touch moved only: 1 when the captured width exceeds the height
  };
  enum Kind : std::int32_t { kTouchMoved = 6, kTouchEnded = 7 };

  static constexpr std::size_t kTouchMovedLength = 7;
  static constexpr std::size_t kTouchEndedLength = 4;
  static constexpr std::int32_t kFullScale = 65535;

  static std::vector<std::int32_t> touchMoved(std::int32_t marker, std::int32_t x, std::int32_t y,
                                              std::int32_t landscape) {
    return {kTouchMovedLength - 1, 0, kTouchMoved, marker, x, y, landscape};
  }
  static std::vector<std::int32_t> touchEnded(std::int32_t marker) {
    return {kTouchEndedLength - 1, 0, kTouchEnded, marker};
  }
};

}  // namespace vantorix
