/*
 * Tracks one finger in screen coordinates and converts to a view's coordinates on request, so both
 * locations follow where the view is at the time of the call.
 */
#include "platform/ui/touch.h"

#include "platform/ui/view.h"

namespace vantorix::platform {

Touch::Touch(std::int64_t fingerId, Point screenLocation)
    : _fingerId(fingerId), _location(screenLocation), _previousLocation(screenLocation) {}

Point Touch::locationInView(const View* view) const {
  return view ? view->convertFromScreen(_location) : _location;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertFromScreen(_previousLocation) : _previousLocation;
}

void Touch::moveTo(Point screenLocation, TouchPhase phase) {
  // Saved before the overwrite, or both locations would be the new one.
  _previousLocation = _location;
  _location = screenLocation;
  _phase = phase;
}

}  // namespace vantorix::platform
