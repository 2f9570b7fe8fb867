#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/geometry.h"

namespace vantorix::platform {

class View;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

// One finger on the screen. The same object stands for the finger from the
// moment it goes down until it lifts or is cancelled, so its address is a
// stable identity for that whole life; two fingers down at once are always two
// objects. Created and updated by Application, read by the views.
class Touch {
 public:
  Touch(std::int64_t fingerId, Point screenLocation);

  std::int64_t fingerId() const { return _fingerId; }
  TouchPhase phase() const { return _phase; }

  // The location in the coordinates of `view`; in screen coordinates when no
  // view is given.
  Point locationInView(const View* view) const;
  Point locationInView(const std::shared_ptr<View>& view) const { return locationInView(view.get()); }
  Point previousLocationInView(const View* view) const;

  // The view that received the touch-down and keeps the touch until it ends;
  // absent when the touch fell on nothing or that view has gone.
  std::shared_ptr<View> view() const { return _view.lock(); }

  // Application's side.
  void moveTo(Point screenLocation, TouchPhase phase);
  void setView(const std::shared_ptr<View>& view) { _view = view; }
  Point screenLocation() const { return _location; }

 private:
  std::int64_t _fingerId;
  TouchPhase _phase = TouchPhase::Began;
  Point _location;
  Point _previousLocation;
  std::weak_ptr<View> _view;
};

// The touches handed to one handler call, in delivery order.
using TouchSet = std::vector<std::shared_ptr<Touch>>;

}  // namespace vantorix::platform
