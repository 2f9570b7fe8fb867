#pragma once

#include "platform/ui/touch.h"

namespace vantorix::platform {

// The input event that a touch handler is called with: every touch that is on
// the screen at that moment, the ones being delivered included.
class Event {
 public:
  explicit Event(TouchSet allTouches) : _allTouches(std::move(allTouches)) {}

  const TouchSet& allTouches() const { return _allTouches; }
  // The touches captured by `view`.
  TouchSet touchesForView(const View* view) const;

 private:
  TouchSet _allTouches;
};

}  // namespace vantorix::platform
