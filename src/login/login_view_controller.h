#pragma once

#include <memory>

#include "platform/runtime/notification_center.h"
#include "platform/ui/view_controller.h"
#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

class LoginView;
class Validation;

namespace platform {
class Platform;
}

// Runs the login screen: shows a LoginView as large as the screen, turns its
// "authenticate" into a login request, and then either dismisses itself and
// calls the login callback with true, or shows "Invalid username or password!"
// and, after "OK", hands the form back for another try. It never gives up by
// itself and never calls the callback with false.
//
// Owns its view and its own copy of the callback (which may be empty). Main
// thread only; the request's answer is moved to the main loop before
// anything here runs.
class LoginViewController : public platform::ViewController {
 public:
  // Presented full screen on `platform`. Logins go through `validation`;
  // both outlive every attempt.
  LoginViewController(BoolCallback callback, Validation& validation, platform::Platform& platform);
  ~LoginViewController() override;

  void loadView() override;
  void viewDidLoad() override;

  // A login attempt with the notification's "username" and "password" and the
  // app's own URL scheme (the first scheme of its first URL type). An app that
  // declares none cannot be logged in: the attempt sends nothing and fails.
  void handleAuthentication(const platform::Notification& notification);

  // The form, once the view is loaded.
  std::shared_ptr<LoginView> loginView();
  // The login callback as given: what the screen reports to.
  const BoolCallback& callback() const { return _callback; }

 private:
  std::shared_ptr<LoginViewController> self();
  void finishAttempt(bool success);
  void showFailure();

  BoolCallback _callback;
  Validation& _validation;
  platform::Platform& _platform;
};

}  // namespace vantorix
