#pragma once

#include <cstdint>
#include <memory>

#include "platform/runtime/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_field_delegate.h"
#include "platform/ui/view.h"

namespace vantorix {

// The full-screen login form: the background picture, a line of
// instructions, a username field, a password field and a Login button, laid
// out once, when the view is built, as a column centred on the view.
//
// The form does not talk to the session service. A tap on Login disables the
// button and posts "authenticate" (sender: this view; userInfo "username" and
// "password", empty strings for empty fields). "authenticateFailed" from this
// view, and from no other sender, enables the button again.
//
// Owns its elements. Main thread only.
class LoginView : public platform::View, public platform::TextFieldDelegate {
 public:
  // Builds the form for `frame`. The frames depend on the size given here;
  // the view does not lay itself out again when its size changes. The two
  // notifications go through `center`, which outlives the view.
  static std::shared_ptr<LoginView> initWithFrame(platform::Rect frame, platform::NotificationCenter& center);
  ~LoginView() override;

  std::shared_ptr<platform::ImageView> background() const { return _background; }
  std::shared_ptr<platform::Label> lblInformation() const { return _lblInformation; }
  std::shared_ptr<platform::TextField> txtUsername() const { return _txtUsername; }
  std::shared_ptr<platform::TextField> txtPassword() const { return _txtPassword; }
  std::shared_ptr<platform::Button> btnLogin() const { return _btnLogin; }

  // Layout values, from the current frame each time they are asked; widths
  // and centres are cut toward zero.
  std::int32_t buttonWidth() const;
  std::int32_t inputWidth() const;
  std::int32_t labelWidth() const;
  std::int32_t centerX() const;
  std::int32_t centerY() const;
  std::int32_t topY() const;
  std::int32_t formHeight() const { return 370; }

  // The Login button's action.
  void loginButtonClicked();
  // Observer of "authenticateFailed" from this view.
  void handleAuthenticationFailure();
  // Return hides the keyboard; it neither submits nor moves to the other field.
  bool textFieldShouldReturn(platform::TextField& field) override;
  // Ends editing in both fields.
  void hideKeyboard();

 private:
  LoginView(platform::Rect frame, platform::NotificationCenter& center);

  void createBackground();
  void createInformationLabel();
  void createUsernameTextField();
  void createPasswordTextField();
  void createLoginButton();
  void styleTextField(platform::TextField& field);

  platform::NotificationCenter& _center;
  std::shared_ptr<platform::ImageView> _background;
  std::shared_ptr<platform::Label> _lblInformation;
  std::shared_ptr<platform::TextField> _txtUsername;
  std::shared_ptr<platform::TextField> _txtPassword;
  std::shared_ptr<platform::Button> _btnLogin;
};

}  // namespace vantorix
