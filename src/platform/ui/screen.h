#pragma once

#include "platform/graphics/geometry.h"

namespace vantorix::platform {

// A device's screen, owned by its Application. Its bounds (origin 0, 0; size
// in points) start as a 390 × 844 phone held upright; a backend sets them to
// its window, and tests to the size they need. Main thread.
class Screen {
 public:
  // The screen of the process's own app, Application::shared().
  static Screen& main();

  Screen() = default;

  Rect bounds() const { return _bounds; }
  void setBounds(Rect bounds) { _bounds = bounds; }

 private:
  Rect _bounds{0.0, 0.0, 390.0, 844.0};
};

}  // namespace vantorix::platform
