#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

class Validation;

namespace platform {
class Platform;
class Timer;
class ViewController;
}  // namespace platform

// The admission flow: the token check, the login screen over the game, the
// re-login every 600 seconds after a login through that screen, and the
// closing alert that ends the game. The facade's admission calls are this.
//
// It keeps the admission callback in the exported variables it is handed
// (bound by reference). Verdicts arrive on the transport's threads; every
// change to the screens is posted to the main loop first, in the order the
// verdicts were taken. Everything else is main thread only.
class AdmissionFlow {
 public:
  using ParentSource = std::function<std::shared_ptr<platform::ViewController>()>;

  // `parent` names the controller the screens are presented from at the
  // moment they are; `terminate` ends the process once the closing alert's
  // "OK" is tapped. The screens and timers are `platform`'s. All of them
  // outlive the flow's posted work.
  AdmissionFlow(platform::Platform& platform, Validation& validation, SharedValue<OptionalText>& authToken,
                SharedValue<BoolCallback>& callback, std::atomic<bool>& callbackSet, ParentSource parent,
                std::function<void()> terminate);
  AdmissionFlow(const AdmissionFlow&) = delete;
  AdmissionFlow& operator=(const AdmissionFlow&) = delete;

  // Checks the token in force; `callback` becomes the admission callback.
  void validate(BoolCallback callback);
  // A launch URL brought a token: it is checked again with the callback given
  // last, when validate has been called before.
  void tokenChanged();

  void showLoginPage(BoolCallback callback);
  void dismissLoginPage();
  bool isLoginPageVisible();
  // The re-login timer's tick: the login screen again, unless one is up.
  void reloginTimerFired();
  void terminateWithPopup();

  // The re-login timer armed last; every earlier one keeps ticking too.
  std::shared_ptr<platform::Timer> timer() const { return _timer; }
  void setTimer(std::shared_ptr<platform::Timer> timer) { _timer = std::move(timer); }

  // Stops every re-login timer and forgets the admission callback.
  void stop();

 private:
  void armReloginTimer();
  void terminateUnlessAdmitted(bool admitted);

  platform::Platform& _platform;
  Validation& _validation;
  SharedValue<OptionalText>& _authToken;
  SharedValue<BoolCallback>& _callback;
  std::atomic<bool>& _callbackSet;
  const ParentSource _parent;
  const std::function<void()> _terminate;

  // Checks are numbered as they are sent. Their verdicts may come back in any
  // order; one that arrives after a newer check's verdict speaks of a token
  // that is no longer in force, so it does no screen work: its refusal would
  // put the login screen over a player the newer verdict has just admitted,
  // or a second one over the newer refusal's. The admission callback hears
  // only true, so an overtaken refusal calls nothing, while an overtaken
  // admission still answers its own check.
  std::atomic<std::uint64_t> _checksSent{0};
  std::mutex _verdictMutex;
  std::uint64_t _newestVerdict = 0;

  // A timer stops when its last holder lets go, and `_timer` is only the
  // newest, so every one a login has armed is held here and keeps ticking.
  std::shared_ptr<platform::Timer> _timer;
  std::vector<std::shared_ptr<platform::Timer>> _reloginTimers;
};

}  // namespace vantorix
