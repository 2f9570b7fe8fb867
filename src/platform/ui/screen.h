#pragma once

#include "platform/graphics/geometry.h"
#include "platform/runtime/no_destructor.h"

namespace vantorix::platform {

// The device's screen. Its bounds (origin 0, 0; size in points) start as a
// 390 × 844 phone held upright; a backend sets them to its window, and tests
// to the size they need. Main thread.
class Screen {
 public:
  static Screen& main();

  Rect bounds() const { return _bounds; }
  void setBounds(Rect bounds) { _bounds = bounds; }

 private:
  friend class NoDestructor<Screen>;
  Screen() = default;
  Rect _bounds{0.0, 0.0, 390.0, 844.0};
};

}  // namespace vantorix::platform
