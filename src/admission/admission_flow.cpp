#include "admission/admission_flow.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "login/login_texts.h"
#include "login/login_view_controller.h"
#include "platform/platform.h"
#include "platform/runtime/timer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/view_controller.h"
#include "session/validation.h"

namespace vantorix {
namespace {

constexpr std::chrono::seconds kReloginInterval{600};
constexpr const char* kClosingMessage = "Please start your gameplay session through the Vantorix iOS app!";

// The login screen the parent presents, whether or not it is on screen.
std::shared_ptr<LoginViewController> presentedLogin(const std::shared_ptr<platform::ViewController>& parent) {
  if (!parent) return nullptr;
  return std::dynamic_pointer_cast<LoginViewController>(parent->presentedViewController());
}

}  // namespace

AdmissionFlow::AdmissionFlow(platform::Platform& platform, Validation& validation,
                             SharedValue<OptionalText>& authToken, SharedValue<BoolCallback>& callback,
                             std::atomic<bool>& callbackSet, ParentSource parent, std::function<void()> terminate)
    : _platform(platform),
      _validation(validation),
      _authToken(authToken),
      _callback(callback),
      _callbackSet(callbackSet),
      _parent(std::move(parent)),
      _terminate(std::move(terminate)) {}

// The flow's own answer when the host gave no admission callback: a player who
// is not admitted is sent back to the companion app.
void AdmissionFlow::terminateUnlessAdmitted(bool admitted) {
  if (!admitted) terminateWithPopup();
}

void AdmissionFlow::validate(BoolCallback callback) {
  _callback.set(callback);
  _callbackSet = true;
  // The handler keeps this call's callback: a later validate() changes what
  // later checks call, not what this one does.
  const std::uint64_t check = ++_checksSent;
  _validation.validate(_authToken.get(), [this, callback = std::move(callback), check](bool admitted) {
    {
      // The screen work is posted under the lock, so the main loop runs it in
      // the order the verdicts were taken.
      std::lock_guard lock(_verdictMutex);
      if (check > _newestVerdict) {
        _newestVerdict = check;
        if (admitted) {
          dismissLoginPage();
        } else {
          showLoginPage(callback ? callback : BoolCallback([this](bool ok) { terminateUnlessAdmitted(ok); }));
        }
      }
    }
    // On this background thread, without waiting for the dismissal.
    if (admitted && callback) callback(true);
  });
}

void AdmissionFlow::tokenChanged() {
  if (_callbackSet) validate(_callback.get());
}

void AdmissionFlow::armReloginTimer() {
  // Each login arms one more timer; the earlier ones keep ticking too.
  auto timer = _platform.runLoop().scheduleTimer(kReloginInterval, true,
                                                       [this](platform::Timer&) { reloginTimerFired(); });
  _reloginTimers.push_back(timer);
  _timer = std::move(timer);
}

void AdmissionFlow::showLoginPage(BoolCallback callback) {
  _platform.runLoop().post([this, callback = std::move(callback)] {
    // Called on the main thread once the login screen has dismissed itself.
    auto login = std::make_shared<LoginViewController>(
        [this, callback](bool admitted) {
          if (admitted) armReloginTimer();
          if (callback) callback(admitted);
        },
        _validation, _platform);
    // A parent that already presents another controller presents nothing.
    auto parent = _parent();
    if (parent) parent->presentViewController(login, true);
    // Otherwise the player waits for ever on a screen that cannot appear.
    if (!parent || (parent->presentedViewController() == login && !isLoginPageVisible())) {
      _platform.log().write("SDK > The token check refused the player, but there is no screen to show the login on");
    }
  });
}

void AdmissionFlow::dismissLoginPage() {
  _platform.runLoop().post([this] {
    auto parent = _parent();
    if (presentedLogin(parent)) parent->dismissViewController(false);
  });
}

bool AdmissionFlow::isLoginPageVisible() {
  auto login = presentedLogin(_parent());
  if (!login) return false;
  // Presented from a controller that is in no window, it is drawn nowhere.
  const auto roots = _platform.application().screenRoots();
  return std::find(roots.begin(), roots.end(), login->view()) != roots.end();
}

void AdmissionFlow::reloginTimerFired() {
  _platform.runLoop().post([this] {
    if (presentedLogin(_parent())) return;
    // A login here only lets the player go on; the timer that fired keeps going.
    auto login = std::make_shared<LoginViewController>([this](bool ok) { terminateUnlessAdmitted(ok); },
                                                       _validation, _platform);
    if (auto parent = _parent()) parent->presentViewController(login, true);
  });
}

void AdmissionFlow::terminateWithPopup() {
  _platform.runLoop().post([this] {
    auto alert = std::make_shared<platform::AlertController>(kAlertTitle, kClosingMessage,
                                                             platform::AlertControllerStyle::Alert);
    alert->addAction({"OK", platform::AlertActionStyle::Default, [this] { _terminate(); }});
    // Over whatever is up, such as a login screen that reported false:
    // presented from beneath it, the alert would never show.
    auto top = _parent();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (top) top->presentViewController(alert, true);
  });
}

void AdmissionFlow::stop() {
  if (_timer) _timer->invalidate();
  _timer = nullptr;
  for (auto& timer : _reloginTimers) timer->invalidate();
  _reloginTimers.clear();
  _callback.set({});
  _callbackSet = false;
}

}  // namespace vantorix
