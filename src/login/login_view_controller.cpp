#include "login/login_view_controller.h"

#include <string>
#include <utility>

#include "login/login_view.h"
#include "login/login_texts.h"
#include "platform/platform.h"
#include "platform/ui/alert_controller.h"
#include "session/validation.h"

namespace vantorix {

namespace {

// A missing key reads as an empty string, the same as a field left empty.
std::string valueOf(const platform::Notification& notification, const std::string& key) {
  auto it = notification.userInfo.find(key);
  return it == notification.userInfo.end() ? std::string() : it->second;
}

}  // namespace

LoginViewController::LoginViewController(BoolCallback callback, Validation& validation, platform::Platform& platform)
    : _callback(std::move(callback)), _validation(validation), _platform(platform) {
  setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
}

LoginViewController::~LoginViewController() { _platform.notificationCenter().removeObserver(this); }

void LoginViewController::loadView() {
  setView(LoginView::initWithFrame(_platform.application().screen().bounds(), _platform.notificationCenter()));
}

void LoginViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  std::weak_ptr<LoginViewController> weak = self();
  _platform.notificationCenter().addObserver(
      this, kAuthenticate, loginView().get(), [weak](const platform::Notification& notification) {
        if (auto controller = weak.lock()) controller->handleAuthentication(notification);
      });
}

std::shared_ptr<LoginView> LoginViewController::loginView() {
  return std::dynamic_pointer_cast<LoginView>(view());
}

// Throws std::bad_weak_ptr unless a shared pointer owns the controller, so create it with
// make_shared.
std::shared_ptr<LoginViewController> LoginViewController::self() {
  return std::static_pointer_cast<LoginViewController>(shared_from_this());
}

void LoginViewController::handleAuthentication(const platform::Notification& notification) {
  std::string username = valueOf(notification, "username");
  std::string password = valueOf(notification, "password");
  auto scheme = _platform.bundle().firstUrlScheme();
  // The attempt keeps the controller alive until its answer has been shown.
  // The credentials live only in this task and are handed over to the request.
  _platform.runLoop().post([controller = self(), username = std::move(username),
                                  password = std::move(password), scheme = std::move(scheme)]() mutable {
    if (!scheme) {
      // Without a scheme of its own the app cannot be told apart by the
      // service; such an attempt can only fail.
      controller->_platform.log().write(
          "SDK > Login not sent: the app declares no URL scheme (set one in code or in the app information file)");
      controller->finishAttempt(false);
      return;
    }
    Validation& validation = controller->_validation;
    platform::RunLoop& mainLoop = controller->_platform.runLoop();
    validation.loginWithUsername(std::move(username), std::move(password), std::move(*scheme),
                                  [&mainLoop, controller = std::move(controller)](bool success) mutable {
                                    // Moved on, so that the controller is never
                                    // released on the request's thread.
                                    mainLoop.post(
                                        [controller = std::move(controller), success] {
                                          controller->finishAttempt(success);
                                        });
                                  });
  });
}

void LoginViewController::finishAttempt(bool success) {
  if (!success) {
    showFailure();
    return;
  }
  // The posted task still holds the controller here, so _callback stays valid even if the
  // dismissal drops the presenter's reference. Without a presenter the callback is called all the
  // same.
  if (auto presenter = presentingViewController()) presenter->dismissViewController(true);
  // The callback does not wait for the dismissal to finish.
  if (_callback) _callback(true);
}

void LoginViewController::showFailure() {
  auto alert = std::make_shared<platform::AlertController>(kAlertTitle, "Invalid username or password!",
                                                           platform::AlertControllerStyle::Alert);
  std::weak_ptr<LoginViewController> weak = self();
  alert->addAction({"OK", platform::AlertActionStyle::Default, [weak] {
                      auto controller = weak.lock();
                      if (!controller) return;
                      controller->_platform.notificationCenter().post(kAuthenticateFailed,
                                                                      controller->loginView().get());
                    }});
  presentViewController(alert, true);
}

}  // namespace vantorix
