/*
 * Passes unhandled touches along the nextResponder() chain until an override consumes them or the
 * chain ends. First-responder status is held by the Application; the responder's own pointer only
 * tells which application to ask.
 */
#include "platform/ui/responder.h"

#include "platform/ui/application.h"

namespace vantorix::platform {

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder(Application& application) {
  if (_application == &application && isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto self = weak_from_this().lock();
  // The application is handed a shared_ptr, so an object without an owner cannot take the role.
  if (!self) return false;  // not owned by a shared_ptr (yet)
  if (!resignFirstResponder()) return false;  // first responder of another app
  if (auto current = application.firstResponder()) {
    // resignFirstResponder() is virtual, so the current holder may refuse; it then keeps the role.
    if (!current->resignFirstResponder()) return false;
  }
  application.setFirstResponder(self);
  return true;
}

bool Responder::resignFirstResponder() {
  // Checked first because a responder that is not the current one must not clear another's role.
  if (isFirstResponder()) _application->setFirstResponder(nullptr);
  return true;
}

bool Responder::isFirstResponder() const {
  return _application && _application->firstResponder().get() == this;
}

}  // namespace vantorix::platform
