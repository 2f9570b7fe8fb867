/*
 * Swaps the controller whose root view fills the window, taking the old view out before the new
 * one goes in.
 */
#include "platform/ui/window.h"

namespace vantorix::platform {

Window::Window(Rect frame) : View(frame) {}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (_rootViewController == controller) return;
  if (_rootViewController && _rootViewController->isViewLoaded()) {
    auto old = _rootViewController->view();
    // A view that has since moved to another superview stays there.
    if (old->superviewPointer() == this) old->removeFromSuperview();
  }
  _rootViewController = std::move(controller);
  if (_rootViewController) {
    auto view = _rootViewController->view();
    view->setFrame(bounds());
    addSubview(view);
  }
}

}  // namespace vantorix::platform
