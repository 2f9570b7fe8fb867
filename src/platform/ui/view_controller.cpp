#include "platform/ui/view_controller.h"

#include "platform/ui/window.h"

namespace vantorix::platform {
namespace {

// Stops editing in the tree that leaves the screen.
void resignFirstResponderIn(View& view) {
  if (view.isFirstResponder()) view.resignFirstResponder();
  for (const auto& subview : view.subviews()) resignFirstResponderIn(*subview);
}

}  // namespace

ViewController::~ViewController() {
  if (_view && _view->_viewController == this) _view->_viewController = nullptr;
}

std::shared_ptr<View> ViewController::view() {
  if (!_view) {
    loadView();
    if (!_view) setView(std::make_shared<View>(defaultViewFrame()));
    viewDidLoad();
  }
  return _view;
}

void ViewController::setView(std::shared_ptr<View> view) {
  if (_view && _view->_viewController == this) _view->_viewController = nullptr;
  if (view && view->_viewController && view->_viewController != this) {
    // A view is the root of one controller at a time.
    view->_viewController->_view.reset();
  }
  _view = std::move(view);
  if (_view) _view->_viewController = this;
}

void ViewController::loadView() { setView(std::make_shared<View>(defaultViewFrame())); }

Rect ViewController::defaultViewFrame() const {
  std::shared_ptr<const ViewController> first;
  for (auto presenter = presentingViewController(); presenter; presenter = presenter->presentingViewController()) {
    first = presenter;
  }
  const ViewController& root = first ? *first : *this;
  const auto* window = root._view ? dynamic_cast<const Window*>(root._view->superviewPointer()) : nullptr;
  return window ? window->bounds() : Rect{};
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           Completion completion) {
  auto self = std::static_pointer_cast<ViewController>(weak_from_this().lock());
  if (!self || !controller || controller == self || _presented) return;
  if (controller->presentingViewController()) return;
  controller->_presenting = self;
  controller->view();  // loaded before it is shown, as on the phone, once it knows its presenter
  _presented = controller;
  _lastPresentationAnimated = animated;
  if (completion) completion();
}

void ViewController::dismissViewController(bool animated, Completion completion) {
  if (!_presented) {
    if (auto presenter = presentingViewController()) presenter->dismissViewController(animated, std::move(completion));
    return;
  }
  auto self = weak_from_this().lock();  // a completion may release this controller
  auto dismissed = std::move(_presented);
  _presented.reset();
  _lastDismissalAnimated = animated;

  // Unlink the whole chain above, and stop editing in what leaves the screen.
  for (auto c = dismissed; c; c = c->_presented) {
    c->_presenting.reset();
    if (c->_view) resignFirstResponderIn(*c->_view);
  }
  for (auto c = dismissed; c;) {
    auto next = std::move(c->_presented);
    c->_presented.reset();
    c = std::move(next);
  }
  if (completion) completion();
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
  // Reads _view directly, so looking for the next responder does not load a view.
  if (_view) {
    if (auto superview = _view->superview()) return superview;
  }
  return presentingViewController();
}

}  // namespace vantorix::platform
