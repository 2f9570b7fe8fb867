/*
 * Keeps two pairs of links in step: controller with root view, and presenter with presented
 * controller. The owning side holds a shared_ptr and the other a raw or weak back-reference, which
 * has to be cleared when the owner lets go. The view is made lazily by view(), which a
 * presentation calls before it links the controllers.
 */
#include "platform/ui/view_controller.h"

#include "platform/ui/application.h"
#include "platform/ui/screen.h"

namespace vantorix::platform {

ViewController::~ViewController() {
  if (_view && _view->_viewController == this) _view->_viewController = nullptr;
}

std::shared_ptr<View> ViewController::view() {
  if (!_view) {
    loadView();
    if (!_view) setView(std::make_shared<View>(Screen::main().bounds()));
    // Runs once _view is set, so an override that calls view() gets that view instead of loading
    // again.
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

void ViewController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           Completion completion) {
  auto self = std::static_pointer_cast<ViewController>(weak_from_this().lock());
  if (!self || !controller || controller == self || _presented) return;
  if (controller->presentingViewController()) return;
  // A first load runs loadView() and viewDidLoad() here, while neither link is set yet.
  controller->view();  // loaded before it is shown, as on the phone
  _presented = controller;
  controller->_presenting = self;
  _lastPresentationAnimated = animated;
  if (completion) completion();
}

void ViewController::dismissViewController(bool animated, Completion completion) {
  if (!_presented) {
    // If A presents B, B's call ends here and A drops B; if B presents C, B drops C and stays.
    if (auto presenter = presentingViewController()) presenter->dismissViewController(animated, std::move(completion));
    return;
  }
  auto self = weak_from_this().lock();  // a completion may release this controller
  auto dismissed = std::move(_presented);
  _presented.reset();
  _lastDismissalAnimated = animated;

  // Unlink the whole chain above, and stop editing in what leaves the screen.
  auto firstResponder = Application::shared().firstResponder();
  auto* editing = dynamic_cast<View*>(firstResponder.get());
  for (auto c = dismissed; c; c = c->_presented) {
    c->_presenting.reset();
    if (editing && c->_view && editing->isDescendantOf(c->_view.get())) firstResponder->resignFirstResponder();
  }
  // Empties each link before its controller is released, so a long chain does not unwind through
  // nested destructors.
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
