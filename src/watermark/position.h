#pragma once

namespace vantorix {

// One row of the multi-line ticker: x is the row's scroll offset (the left edge
// of its first copy), y the row's top edge.
struct Position {
  float x = 0;
  float y = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

}  // namespace vantorix
