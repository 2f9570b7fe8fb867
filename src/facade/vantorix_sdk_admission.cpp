// The admission flow: the token check, the login screen over the game, the
// re-login every 600 seconds after a login through that screen, and the
// closing alert that ends the game.
//
// Verdicts arrive on the HTTP client's background threads; everything that
// touches the screen is posted to the main loop first, in the order asked.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "facade/facade.h"
#include "login/login_texts.h"
#include "login/login_view_controller.h"
#include "platform/runtime/log.h"
#include "platform/runtime/no_destructor.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/timer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "session/validation.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

constexpr std::chrono::seconds kReloginInterval{600};
constexpr const char* kClosingMessage = "Please start your gameplay session through the Vantorix iOS app!";
constexpr int kClosingExitStatus = 255;

// The flow's own answer when the host gave no admission callback: a player who
// is not admitted is sent back to the companion app.
void terminateUnlessAdmitted(bool admitted) {
  if (!admitted) VantorixSDK::sharedInstance().terminateWithPopup();
}

// Checks are numbered as they are sent. Their verdicts may come back in any
// order; one that arrives after a newer check's verdict speaks of a token that
// is no longer in force, so it does no screen work: its refusal would put the
// login screen over a player the newer verdict has just admitted, or a second
// one over the newer refusal's. The admission callback hears only true, so an
// overtaken refusal calls nothing, while an overtaken admission still answers
// its own check.
struct Verdicts {
  std::mutex mutex;
  std::uint64_t newest = 0;
};
Verdicts& verdicts() {
  static platform::NoDestructor<Verdicts> shared;  // verdicts may arrive while the process exits
  return *shared;
}
std::atomic<std::uint64_t> checksSent{0};

// The login screen the parent presents, whether or not it is on screen.
std::shared_ptr<LoginViewController> presentedLogin(const std::shared_ptr<platform::ViewController>& parent) {
  if (!parent) return nullptr;
  return std::dynamic_pointer_cast<LoginViewController>(parent->presentedViewController());
}

}  // namespace

void VantorixSDK::validate(BoolCallback callback) {
  _validationCallback.set(callback);
  _validationCallbackSet = true;
  // The handler keeps this call's callback: a later validate() changes what
  // later checks call, not what this one does.
  const std::uint64_t check = ++checksSent;
  Validation::validate(Facade::shared().transport(), _authToken.get(), [callback = std::move(callback), check](bool admitted) {
    auto& sdk = VantorixSDK::sharedInstance();
    {
      // The screen work is posted under the lock, so the main loop runs it in
      // the order the verdicts were taken.
      std::lock_guard lock(verdicts().mutex);
      if (check > verdicts().newest) {
        verdicts().newest = check;
        if (admitted) {
          sdk.dismissLoginPage();
        } else {
          sdk.showLoginPage(callback ? callback : BoolCallback(terminateUnlessAdmitted));
        }
      }
    }
    // On this background thread, without waiting for the dismissal.
    if (admitted && callback) callback(true);
  });
}

void VantorixSDK::showLoginPage(BoolCallback callback) {
  platform::RunLoop::main().post([callback = std::move(callback)] {
    auto& sdk = VantorixSDK::sharedInstance();
    // Called on the main thread once the login screen has dismissed itself.
    auto login = std::make_shared<LoginViewController>(
        [callback](bool admitted) {
      if (admitted) {
        // Each login arms one more timer; the earlier ones keep ticking too.
        auto timer = platform::RunLoop::main().scheduleTimer(
            kReloginInterval, true,
            [](platform::Timer& timer) { VantorixSDK::sharedInstance().timerFired(&timer); });
        Facade::shared().keepReloginTimer(timer);
        VantorixSDK::sharedInstance().setTimer(std::move(timer));
      }
      if (callback) callback(admitted);
        },
        Facade::shared().transport());
    // A parent that already presents another controller presents nothing.
    auto parent = sdk.parentViewController();
    if (parent) parent->presentViewController(login, true);
    // Otherwise the player waits for ever on a screen that cannot appear.
    if (!parent || (parent->presentedViewController() == login && !sdk.isLoginPageVisible())) {
      platform::Log::write("SDK > The token check refused the player, but there is no screen to show the login on");
    }
  });
}

void VantorixSDK::dismissLoginPage() {
  platform::RunLoop::main().post([] {
    auto parent = VantorixSDK::sharedInstance().parentViewController();
    if (presentedLogin(parent)) parent->dismissViewController(false);
  });
}

bool VantorixSDK::isLoginPageVisible() {
  auto login = presentedLogin(parentViewController());
  if (!login) return false;
  // Presented from a controller that is in no window, it is drawn nowhere.
  const auto roots = platform::Application::shared().screenRoots();
  return std::find(roots.begin(), roots.end(), login->view()) != roots.end();
}

void VantorixSDK::timerFired(platform::Timer* /*timer*/) {
  platform::RunLoop::main().post([] {
    auto& sdk = VantorixSDK::sharedInstance();
    if (presentedLogin(sdk.parentViewController())) return;
    // A login here only lets the player go on; the timer that fired keeps going.
    auto login = std::make_shared<LoginViewController>(terminateUnlessAdmitted, Facade::shared().transport());
    if (auto parent = sdk.parentViewController()) parent->presentViewController(login, true);
  });
}

void VantorixSDK::terminateWithPopup() {
  platform::RunLoop::main().post([] {
    auto alert = std::make_shared<platform::AlertController>(kAlertTitle, kClosingMessage,
                                                             platform::AlertControllerStyle::Alert);
    alert->addAction({"OK", platform::AlertActionStyle::Default,
                      [] { VantorixSDK::sharedInstance().terminate(); }});
    // Over whatever is up, such as a login screen that reported false:
    // presented from beneath it, the alert would never show.
    auto top = VantorixSDK::sharedInstance().parentViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (top) top->presentViewController(alert, true);
  });
}

void VantorixSDK::terminate() {
  // Ends at once: no static destructors run while the upload worker and the
  // HTTP threads may still be using what they would destroy.
  std::fflush(nullptr);
  std::_Exit(kClosingExitStatus);
}

}  // namespace vantorix
