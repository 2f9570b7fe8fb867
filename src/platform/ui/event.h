#pragma once

#include "platform/ui/touch.h"

namespace vantorix::platform {

class Application;

// The input event that a touch handler is called with: every touch that is on
// the screen at that moment, the ones being delivered included, and the app
// that delivers them (the one a handler acts on, e.g. to take the keyboard).
class Event {
 public:
  Event(Application& application, TouchSet allTouches)
      : _application(&application), _allTouches(std::move(allTouches)) {}

  Application& application() const { return *_application; }
  const TouchSet& allTouches() const { return _allTouches; }
  // The touches captured by `view`.
  TouchSet touchesForView(const View* view) const;

 private:
  Application* _application;
  TouchSet _allTouches;
};

}  // namespace vantorix::platform
