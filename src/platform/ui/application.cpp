#include "platform/ui/application.h"

#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/platform.h"

namespace vantorix::platform {

Application& Application::shared() { return Platform::process().application(); }

Application::~Application() { setFirstResponder(nullptr); }

void Application::setFirstResponder(const std::shared_ptr<Responder>& responder) {
  auto old = _firstResponder.lock();
  if (old && old != responder && old->_application == this) old->_application = nullptr;
  _firstResponder = responder;
  if (responder) responder->_application = this;
}

std::shared_ptr<Window> Application::window() const {
  return _delegate ? _delegate->window() : nullptr;
}

std::shared_ptr<ViewController> Application::rootViewController() const {
  auto w = window();
  return w ? w->rootViewController() : nullptr;
}

std::vector<std::shared_ptr<View>> Application::screenRoots() const {
  std::vector<std::shared_ptr<View>> roots;
  auto w = window();
  if (!w) return roots;
  roots.push_back(w);
  // The condition advances as well as tests: the root controller itself is skipped, since the
  // window already stands for it, and the walk ends at the first controller that presents nothing.
  for (auto c = w->rootViewController(); c && (c = c->presentedViewController());) {
    roots.push_back(c->view());
  }
  return roots;
}

std::shared_ptr<View> Application::topRoot() const {
  auto roots = screenRoots();
  return roots.empty() ? nullptr : roots.back();
}

Event Application::currentEvent() {
  TouchSet all;
  for (const auto& [id, active] : _touches) all.push_back(active.touch);
  return Event(*this, std::move(all));
}

void Application::touchDown(std::int64_t fingerId, Point location) {
  if (_touches.count(fingerId)) touchCancelled(fingerId);
  auto touch = std::make_shared<Touch>(fingerId, location);
  std::shared_ptr<View> hit;
  if (auto root = topRoot()) hit = root->hitTest(root->convertFromScreen(location));
  if (hit && !hit->isMultipleTouchEnabled()) {
    for (const auto& [id, active] : _touches) {
      if (active.delivered && active.touch->view() == hit) {
        hit.reset();  // that view already has its one touch
        break;
      }
    }
  }
  touch->setView(hit);
  // Recorded before delivery, so that the event passed to the view includes the new touch. A touch
  // that hit nothing or was dropped is recorded too, with delivered false, and its later moves and
  // its end then reach no view.
  _touches[fingerId] = ActiveTouch{touch, hit != nullptr};
  if (hit) hit->touchesBegan({touch}, currentEvent());
}

void Application::touchMoved(std::int64_t fingerId, Point location) {
  auto it = _touches.find(fingerId);
  if (it == _touches.end()) return;
  // The copy shares the Touch object with the map entry, so the new location also shows in
  // currentEvent().
  auto active = it->second;
  active.touch->moveTo(location, TouchPhase::Moved);
  if (!active.delivered) return;
  if (auto view = active.touch->view()) view->touchesMoved({active.touch}, currentEvent());
}

void Application::touchUp(std::int64_t fingerId, Point location) {
  auto it = _touches.find(fingerId);
  if (it == _touches.end()) return;
  auto active = it->second;
  active.touch->moveTo(location, TouchPhase::Ended);
  Event event = currentEvent();  // still holds the ending touch
  // Erased before delivery, so that a view that cancels all touches from its touchesEnded does not
  // get this one a second time.
  _touches.erase(it);
  if (!active.delivered) return;
  if (auto view = active.touch->view()) view->touchesEnded({active.touch}, event);
}

void Application::touchCancelled(std::int64_t fingerId) {
  auto it = _touches.find(fingerId);
  if (it == _touches.end()) return;
  auto active = it->second;
  // A cancel brings no location, so the touch keeps its last one and takes the new phase.
  active.touch->moveTo(active.touch->screenLocation(), TouchPhase::Cancelled);
  Event event = currentEvent();
  _touches.erase(it);
  if (!active.delivered) return;
  if (auto view = active.touch->view()) view->touchesCancelled({active.touch}, event);
}

void Application::cancelAllTouches() {
  // The ids are collected first because touchCancelled erases from the map. An id that a view's
  // reaction has already removed is then simply ignored.
  std::vector<std::int64_t> ids;
  for (const auto& [id, active] : _touches) ids.push_back(id);
  for (auto id : ids) touchCancelled(id);
}

void Application::clear() {
  _touches.clear();
  setFirstResponder(nullptr);
  _delegate.reset();
}

void Application::insertText(std::string_view text) {
  if (auto field = std::dynamic_pointer_cast<TextField>(firstResponder())) field->insertText(text);
}

void Application::deleteBackward() {
  if (auto field = std::dynamic_pointer_cast<TextField>(firstResponder())) field->deleteBackward();
}

void Application::returnPressed() {
  if (auto field = std::dynamic_pointer_cast<TextField>(firstResponder())) field->returnPressed();
}

}  // namespace vantorix::platform
