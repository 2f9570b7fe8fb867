/*
 * Sits between a game's input and the application, forwarding touches and keys and answering
 * whether the kit took them. Whose a touch is gets decided once, in touchDown, and kept in
 * _kitTouches, so later calls for that id give the same answer even if the screens have changed
 * since. The application receives the touch in either case; only the answer differs. Keys are
 * forwarded only while the first responder is a text field.
 */
#include "platform/ui/backend_host.h"

#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vantorix::platform {
namespace {

bool kitTakesTouchAt(Point point) {
  auto& app = Application::shared();
  if (app.screenRoots().size() > 1) return true;
  auto root = app.topRoot();
  return std::dynamic_pointer_cast<TextField>(root ? root->hitTest(point) : nullptr) != nullptr;
}

}  // namespace

std::shared_ptr<ApplicationDelegate> BackendHost::setUpWindow() {
  auto& app = Application::shared();
  if (app.window()) return nullptr;
  auto window = std::make_shared<Window>(Screen::main().bounds());
  window->setRootViewController(std::make_shared<ViewController>());
  std::shared_ptr<ApplicationDelegate> made;
  if (!app.delegate()) {
    made = std::make_shared<ApplicationDelegate>();
    app.setDelegate(made);
  }
  app.delegate()->setWindow(window);
  return made;
}

bool BackendHost::touchDown(std::int64_t id, Point point) {
  // Decided before the touch is forwarded, since its delivery can present or dismiss a screen and
  // so change the answer.
  const bool kit = kitTakesTouchAt(point);
  if (kit) {
    _kitTouches.insert(id);
  } else {
    // An id that went down again without an up or a cancel may still be in the set from its
    // earlier touch.
    _kitTouches.erase(id);
  }
  Application::shared().touchDown(id, point);
  return kit;
}

bool BackendHost::touchMoved(std::int64_t id, Point point) {
  Application::shared().touchMoved(id, point);
  return _kitTouches.count(id) > 0;
}

bool BackendHost::touchUp(std::int64_t id, Point point) {
  Application::shared().touchUp(id, point);
  return _kitTouches.erase(id) > 0;
}

bool BackendHost::touchCancelled(std::int64_t id) {
  Application::shared().touchCancelled(id);
  return _kitTouches.erase(id) > 0;
}

void BackendHost::cancelAllTouches() {
  _kitTouches.clear();
  Application::shared().cancelAllTouches();
}

bool BackendHost::typeText(std::string_view text) {
  if (!editedField()) return false;
  // Empty text is not passed on, but still counts as taken while a field is edited.
  if (!text.empty()) Application::shared().insertText(text);
  return true;
}

bool BackendHost::pressBackspace() {
  if (!editedField()) return false;
  Application::shared().deleteBackward();
  return true;
}

bool BackendHost::pressReturn() {
  if (!editedField()) return false;
  Application::shared().returnPressed();
  return true;
}

std::shared_ptr<TextField> BackendHost::editedField() {
  return std::dynamic_pointer_cast<TextField>(Application::shared().firstResponder());
}

}  // namespace vantorix::platform
