#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "platform/graphics/geometry.h"
#include "platform/ui/application_delegate.h"

namespace vantorix::platform {

class Application;
class TextField;

// What every backend does for the game it runs in: it gives the app a window
// over the game for the overlay and the kit's screens, feeds the game's input
// to the app, and tells which of it the kit took. A touch is the kit's when it
// starts on a screen presented over the window (the login screen, an alert)
// or on a text field, until it ends; typing and keys are the kit's while a
// text field is edited. Main thread only.
class BackendHost {
 public:
  // Feeds `application`, which outlives the host.
  explicit BackendHost(Application& application) : _application(application) {}

  Application& application() const { return _application; }

  // When the app has no window: one filling its screen whose root
  // controller's view, clear, lies over the game. Returns the app delegate it
  // set for that when the app had none, so that the backend can take it away
  // again.
  std::shared_ptr<ApplicationDelegate> setUpWindow();

  // Each feeds the touch to the app and answers whether it is the kit's.
  bool touchDown(std::int64_t id, Point point);
  bool touchMoved(std::int64_t id, Point point);
  bool touchUp(std::int64_t id, Point point);
  bool touchCancelled(std::int64_t id);
  // Ends every touch in progress, as when the window loses the focus.
  void cancelAllTouches();

  // Each answers whether a text field is edited, which alone takes the input.
  bool typeText(std::string_view text);
  bool pressBackspace();
  bool pressReturn();
  // The text field being edited, if any.
  std::shared_ptr<TextField> editedField() const;

 private:
  bool kitTakesTouchAt(Point point) const;

  Application& _application;
  std::set<std::int64_t> _kitTouches;
};

}  // namespace vantorix::platform
