#include "platform/ui/backend_host.h"

#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vantorix::platform {

bool BackendHost::kitTakesTouchAt(Point point) const {
  auto& app = _application;
  if (app.screenRoots().size() > 1) return true;
  auto root = app.topRoot();
  return std::dynamic_pointer_cast<TextField>(root ? root->hitTest(point) : nullptr) != nullptr;
}

std::shared_ptr<ApplicationDelegate> BackendHost::setUpWindow() {
  auto& app = _application;
  if (app.window()) return nullptr;
  auto window = std::make_shared<Window>(app.screen().bounds());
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
  const bool kit = kitTakesTouchAt(point);
  if (kit) {
    _kitTouches.insert(id);
  } else {
    _kitTouches.erase(id);
  }
  _application.touchDown(id, point);
  return kit;
}

bool BackendHost::touchMoved(std::int64_t id, Point point) {
  _application.touchMoved(id, point);
  return _kitTouches.count(id) > 0;
}

bool BackendHost::touchUp(std::int64_t id, Point point) {
  _application.touchUp(id, point);
  return _kitTouches.erase(id) > 0;
}

bool BackendHost::touchCancelled(std::int64_t id) {
  _application.touchCancelled(id);
  return _kitTouches.erase(id) > 0;
}

void BackendHost::cancelAllTouches() {
  _kitTouches.clear();
  _application.cancelAllTouches();
}

bool BackendHost::typeText(std::string_view text) {
  if (!editedField()) return false;
  if (!text.empty()) _application.insertText(text);
  return true;
}

bool BackendHost::pressBackspace() {
  if (!editedField()) return false;
  _application.deleteBackward();
  return true;
}

bool BackendHost::pressReturn() {
  if (!editedField()) return false;
  _application.returnPressed();
  return true;
}

std::shared_ptr<TextField> BackendHost::editedField() const {
  return std::dynamic_pointer_cast<TextField>(_application.firstResponder());
}

}  // namespace vantorix::platform
