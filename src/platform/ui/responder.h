#pragma once

#include <memory>

#include "platform/ui/event.h"
#include "platform/ui/touch.h"

namespace vantorix::platform {

class Application;

// Something that can receive touches and be the first responder (the one that
// typed text goes to). Always owned through std::shared_ptr.
//
// The touch handlers' default hands the touches to the next responder, so a
// view that does not use a touch passes it up: to its controller when it is
// that controller's root view, else to its superview.
class Responder : public std::enable_shared_from_this<Responder> {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  virtual ~Responder() = default;

  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);

  // First responder: at most one per application. Only responders whose
  // canBecomeFirstResponder() is true take it; becoming it makes the app's
  // previous one resign (and this one resign in any other app first). The
  // responder remembers the app, which resigning and isFirstResponder() use;
  // an app that goes away is forgotten. Both return whether the responder is
  // (or stopped being) it.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder(Application& application);
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

 private:
  friend class Application;
  Application* _application = nullptr;  // set and cleared by that Application
};

}  // namespace vantorix::platform
