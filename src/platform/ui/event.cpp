/*
 * Selects an event's touches by the identity of the view that holds them, keeping their order.
 */
#include "platform/ui/event.h"

#include "platform/ui/view.h"

namespace vantorix::platform {

TouchSet Event::touchesForView(const View* view) const {
  TouchSet result;
  for (const auto& touch : _allTouches) {
    if (touch->view().get() == view) result.push_back(touch);
  }
  return result;
}

}  // namespace vantorix::platform
