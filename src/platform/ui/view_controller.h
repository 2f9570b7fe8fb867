#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/responder.h"
#include "platform/ui/view.h"

namespace vantorix::platform {

// The values are the phone's, so that they can be compared with its documents.
enum class ModalPresentationStyle { Automatic = -2, FullScreen = 0, PageSheet = 1, FormSheet = 2, OverFullScreen = 5 };

// Owns one root view, made on first use, and presents other controllers
// modally. Presentation is headless: there is no animation, so a presentation
// or dismissal takes effect at once and its completion runs before the call
// returns; whether it was asked to animate is recorded for the tests.
//
// Ownership: a controller owns its view and the controller it presents; the
// presenting controller is a weak back-reference. Always owned through
// std::shared_ptr. Main thread only.
class ViewController : public Responder {
 public:
  using Completion = std::function<void()>;

  ViewController() = default;
  ~ViewController() override;

  // Loads the view on first use: loadView(), then viewDidLoad().
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return _view != nullptr; }
  void setView(std::shared_ptr<View> view);

  // Makes the root view; the default is a plain view of defaultViewFrame().
  // An override calls setView().
  virtual void loadView();
  virtual void viewDidLoad() {}

  ModalPresentationStyle modalPresentationStyle() const { return _modalPresentationStyle; }
  void setModalPresentationStyle(ModalPresentationStyle style) { _modalPresentationStyle = style; }

  // Presents `controller` above this one. Does nothing (and runs no
  // completion) when this controller already presents one, when `controller`
  // is absent, this controller itself, or already presented elsewhere.
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             Completion completion = {});
  // On the presenter: dismisses the presented controller and whatever it
  // presents in turn. On a presented controller: asks its presenter, so it
  // dismisses itself. With nothing to dismiss it does nothing and runs no
  // completion.
  void dismissViewController(bool animated, Completion completion = {});
  std::shared_ptr<ViewController> presentedViewController() const { return _presented; }
  std::shared_ptr<ViewController> presentingViewController() const { return _presenting.lock(); }

  // On the presenter: the `animated` of its last presentation and dismissal
  // that took effect; absent before the first.
  std::optional<bool> lastPresentationAnimated() const { return _lastPresentationAnimated; }
  std::optional<bool> lastDismissalAnimated() const { return _lastDismissalAnimated; }

  // The view's superview, else the presenting controller.
  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  // Where a view loaded now goes: the bounds of the window that the
  // presentation chain this controller is in starts from (the window whose
  // root view controller presented the first of them), which fills the
  // app's screen. A presented controller loads its view as it is presented,
  // so its view fills the screen it is shown on. Empty for a controller in
  // no window: a window sizes its root controller's view itself.
  Rect defaultViewFrame() const;

 private:
  std::shared_ptr<View> _view;
  ModalPresentationStyle _modalPresentationStyle = ModalPresentationStyle::Automatic;
  std::shared_ptr<ViewController> _presented;
  std::weak_ptr<ViewController> _presenting;
  std::optional<bool> _lastPresentationAnimated;
  std::optional<bool> _lastDismissalAnimated;
};

}  // namespace vantorix::platform
