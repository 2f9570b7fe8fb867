#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/application_delegate.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"

namespace vantorix::platform {

class View;
class ViewController;

// The app: its screen, its delegate (and through it the window and root view
// controller), the first responder, and the entry points through which a
// backend feeds raw input as values. Main thread only.
//
// Touch delivery: a touch-down goes to the top-most screen, the view of the
// last controller in the presentation chain that starts at the window's root
// view controller (the window itself when nothing is presented). It is hit
// tested from that root and delivered to the deepest view hit, which keeps
// the touch (captured, weakly) until it ends or is cancelled, wherever the
// finger goes. A view without multiple-touch delivery gets only the first of
// several simultaneous touches; the others are dropped for it.
class Application {
 public:
  // The process's own app (the one the backends and the process's kit use).
  // Anything else that needs an app of its own, a test say, makes one.
  static Application& shared();

  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  // Its first responder, if still alive, stops being one.
  ~Application();

  Screen& screen() { return _screen; }
  const Screen& screen() const { return _screen; }

  // Each link of delegate → window → root view controller may be absent.
  std::shared_ptr<ApplicationDelegate> delegate() const { return _delegate; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { _delegate = std::move(delegate); }
  std::shared_ptr<Window> window() const;
  std::shared_ptr<ViewController> rootViewController() const;

  // Not owned. Responder::becomeFirstResponder() and resignFirstResponder()
  // are the way to change it.
  std::shared_ptr<Responder> firstResponder() const { return _firstResponder.lock(); }

  // --- Input, in screen points ---
  // A finger id stands for one finger from down to up; a down for an id that
  // is still down cancels the old touch first. Moves, ups and cancels of
  // unknown ids are ignored.
  void touchDown(std::int64_t fingerId, Point location);
  void touchMoved(std::int64_t fingerId, Point location);
  void touchUp(std::int64_t fingerId, Point location);
  void touchCancelled(std::int64_t fingerId);
  void cancelAllTouches();
  // Keyboard: to the first responder when it is a text field.
  void insertText(std::string_view text);
  void deleteBackward();
  void returnPressed();

  // --- Drawing ---
  // What is on screen, back to front: the window, then the view of each
  // controller presented from its root view controller, in presentation
  // order. Each is the root of a tree whose frame is in screen coordinates.
  std::vector<std::shared_ptr<View>> screenRoots() const;
  // The root that touches go to: the last of screenRoots().
  std::shared_ptr<View> topRoot() const;

  // No delegate, first responder or touch, as at start; nothing is delivered.
  // The screen keeps its bounds.
  void clear();

 private:
  friend class Responder;

  struct ActiveTouch {
    std::shared_ptr<Touch> touch;
    bool delivered = false;  // false: it fell on nothing, or was dropped
  };

  Event currentEvent();
  // Records `responder` (may be null) as the first responder on both sides;
  // the one it replaces forgets this app.
  void setFirstResponder(const std::shared_ptr<Responder>& responder);

  Screen _screen;
  std::shared_ptr<ApplicationDelegate> _delegate;
  std::weak_ptr<Responder> _firstResponder;
  std::map<std::int64_t, ActiveTouch> _touches;
};

}  // namespace vantorix::platform
