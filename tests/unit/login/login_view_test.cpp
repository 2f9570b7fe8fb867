#include "login/login_view.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/player_input.h"
#include "support/test_kit.h"

namespace vantorix {
namespace {

using platform::Application;
using platform::Color;
using platform::ControlState;
using platform::Notification;
using platform::NotificationCenter;
using platform::Rect;

// Puts `view` on `app`'s screen as the root view of its window, at its own size.
void putOnScreen(Application& app, const std::shared_ptr<platform::View>& view) {
  app.screen().setBounds(view->frame());
  auto root = std::make_shared<platform::ViewController>();
  root->setView(view);
  auto window = std::make_shared<platform::Window>(view->frame());
  window->setRootViewController(root);
  auto delegate = std::make_shared<platform::ApplicationDelegate>();
  delegate->setWindow(window);
  app.setDelegate(delegate);
}

// Every "authenticate" from `sender` through `center`, while it lives.
class AuthenticateRecorder {
 public:
  AuthenticateRecorder(NotificationCenter& center, const void* sender) : _center(center) {
    _center.addObserver(this, "authenticate", sender, [this](const Notification& n) { posted.push_back(n); });
  }
  ~AuthenticateRecorder() { _center.removeObserver(this); }
  std::vector<Notification> posted;

 private:
  NotificationCenter& _center;
};

// A kit of the test's own: the form's notifications go through its centre,
// and taps and typing through its app.
class LoginView : public ::testing::Test {
 protected:
  std::shared_ptr<vantorix::LoginView> form(Rect frame) {
    return vantorix::LoginView::initWithFrame(frame, center());
  }
  void tap(const std::shared_ptr<platform::View>& view) { test::tap(app(), view); }
  NotificationCenter& center() { return own.platform().notificationCenter(); }
  Application& app() { return own.platform().application(); }

  test::TestKit own;
};

TEST_F(LoginView, FramesFollowTheSizeTheViewIsBuiltWith) {
  struct Case {
    double width, height;
    Rect label, username, password, button;
  };
  const std::vector<Case> cases = {
      {390, 844, {20, 237, 351, 40}, {20, 317, 351, 80}, {20, 407, 351, 80}, {49, 527, 292, 80}},
      {320, 480, {16, 55, 288, 40}, {16, 135, 288, 80}, {16, 225, 288, 80}, {40, 345, 240, 80}},
      {375, 667, {19, 148, 337, 40}, {19, 228, 337, 80}, {19, 318, 337, 80}, {47, 438, 281, 80}},
      // Lower than the form: it starts above the top edge.
      {320, 300, {16, -35, 288, 40}, {16, 45, 288, 80}, {16, 135, 288, 80}, {40, 255, 240, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    auto view = form({0, 0, c.width, c.height});
    EXPECT_EQ(view->background()->frame(), Rect(0, 0, c.width, c.height));
    EXPECT_EQ(view->lblInformation()->frame(), c.label);
    EXPECT_EQ(view->txtUsername()->frame(), c.username);
    EXPECT_EQ(view->txtPassword()->frame(), c.password);
    EXPECT_EQ(view->btnLogin()->frame(), c.button);
    EXPECT_EQ(view->formHeight(), 370);
    EXPECT_EQ(view->topY(), view->centerY() - 185);
  }
  auto phone = form({0, 0, 375, 667});
  EXPECT_EQ(phone->buttonWidth(), 281);
  EXPECT_EQ(phone->centerX(), 187);
  // Laid out once: a later size change moves nothing.
  phone->setFrame({0, 0, 320, 480});
  EXPECT_EQ(phone->btnLogin()->frame(), Rect(47, 438, 281, 80));
}

TEST_F(LoginView, ElementsStackedAndStyled) {
  auto view = form({0, 0, 390, 844});
  const std::vector<std::shared_ptr<platform::View>> order = {
      view->background(), view->lblInformation(), view->txtUsername(), view->txtPassword(), view->btnLogin()};
  EXPECT_EQ(view->subviews(), order);
  EXPECT_EQ(view->backgroundColor(), Color::fromBytes(62, 69, 76, 1.0));

  auto picture = view->background()->image();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 480);
  EXPECT_EQ(picture->pixels.size(), 320u * 480u * 4u);
  // Decoded afresh for every view.
  EXPECT_NE(form({0, 0, 320, 480})->background()->image(), picture);

  auto label = view->lblInformation();
  EXPECT_EQ(label->text(), "Enter your Vantorix login details to start...");
  EXPECT_EQ(label->textColor(), Color::white());
  EXPECT_EQ(label->backgroundColor(), Color::black().withAlpha(0.05));
  EXPECT_TRUE(label->adjustsFontSizeToFitWidth());

  struct Field {
    std::shared_ptr<platform::TextField> field;
    std::string placeholder;
    bool secure;
  };
  for (const auto& f : {Field{view->txtUsername(), "Vantorix username", false},
                        Field{view->txtPassword(), "Password", true}}) {
    SCOPED_TRACE(f.placeholder);
    EXPECT_EQ(f.field->placeholder(), f.placeholder);
    EXPECT_EQ(f.field->isSecureTextEntry(), f.secure);
    EXPECT_EQ(f.field->text(), "");
    EXPECT_EQ(f.field->backgroundColor(), (Color{0.2, 0.2, 0.2, 0.95}));
    EXPECT_EQ(f.field->cornerRadius(), 8);
    EXPECT_TRUE(f.field->masksToBounds());
    EXPECT_EQ(f.field->borderWidth(), 1);
    EXPECT_EQ(f.field->borderColor(), Color::fromBytes(58, 58, 58, 1.0));
    ASSERT_NE(f.field->leftView(), nullptr);
    EXPECT_EQ(f.field->leftView()->frame().size, (platform::Size{20, 80}));
    EXPECT_EQ(f.field->leftViewMode(), platform::TextFieldViewMode::Always);
    EXPECT_EQ(f.field->delegate().get(), static_cast<platform::TextFieldDelegate*>(view.get()));
  }

  auto button = view->btnLogin();
  EXPECT_EQ(button->titleForState(ControlState::Normal), "Login");
  EXPECT_EQ(button->titleForState(ControlState::Disabled), "Connecting...");
  EXPECT_EQ(button->titleColorForState(ControlState::Normal), Color::white());
  EXPECT_EQ(button->backgroundColor(), (Color{1.0, 0.4, 0.0, 1.0}));
  EXPECT_EQ(button->cornerRadius(), 8);
  EXPECT_TRUE(button->masksToBounds());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->alpha(), 1.0);
  EXPECT_EQ(button->currentTitle(), "Login");
}

TEST_F(LoginView, LoginTapPostsBothFieldsAndWaitsForAFailureFromThisView) {
  auto view = form({0, 0, 390, 844});
  putOnScreen(app(), view);
  AuthenticateRecorder authenticate(center(), view.get());
  auto button = view->btnLogin();

  // Empty fields are posted as empty strings.
  tap(button);
  ASSERT_EQ(authenticate.posted.size(), 1u);
  EXPECT_EQ(authenticate.posted[0].sender, view.get());
  EXPECT_EQ(authenticate.posted[0].userInfo,
            (std::map<std::string, std::string>{{"username", ""}, {"password", ""}}));
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->alpha(), 0.5);
  EXPECT_EQ(button->currentTitle(), "Connecting...");

  // A second tap while disabled does nothing; a failure from another sender
  // changes nothing either.
  tap(button);
  int stranger = 0;
  center().post("authenticateFailed", &stranger);
  EXPECT_EQ(authenticate.posted.size(), 1u);
  EXPECT_FALSE(button->isEnabled());

  center().post("authenticateFailed", view.get());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->alpha(), 1.0);
  EXPECT_EQ(button->currentTitle(), "Login");

  // Typed text goes with the next tap, which also hides the keyboard.
  tap(view->txtUsername());
  app().insertText("J\xC3\xBCrgen \"x\"");
  tap(view->txtPassword());
  ASSERT_TRUE(view->txtPassword()->isFirstResponder());
  app().insertText("p\\ss");
  tap(button);
  ASSERT_EQ(authenticate.posted.size(), 2u);
  EXPECT_EQ(authenticate.posted[1].userInfo,
            (std::map<std::string, std::string>{{"username", "J\xC3\xBCrgen \"x\""}, {"password", "p\\ss"}}));
  EXPECT_EQ(app().firstResponder(), nullptr);
  EXPECT_EQ(view->txtPassword()->displayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");

  // The fields keep what was typed after a failure.
  center().post("authenticateFailed", view.get());
  EXPECT_EQ(view->txtUsername()->text(), "J\xC3\xBCrgen \"x\"");
  EXPECT_EQ(view->txtPassword()->text(), "p\\ss");
}

TEST_F(LoginView, ReturnHidesTheKeyboardWithoutSubmittingOrMovingOn) {
  auto view = form({0, 0, 390, 844});
  putOnScreen(app(), view);
  AuthenticateRecorder authenticate(center(), view.get());
  for (const auto& field : {view->txtUsername(), view->txtPassword()}) {
    tap(field);
    ASSERT_TRUE(field->isFirstResponder());
    app().insertText("abc");
    app().returnPressed();
    EXPECT_EQ(app().firstResponder(), nullptr);
    EXPECT_EQ(field->text(), "abc");
    EXPECT_FALSE(view->textFieldShouldReturn(*field));
  }
  EXPECT_TRUE(authenticate.posted.empty());
  EXPECT_TRUE(view->btnLogin()->isEnabled());
}

}  // namespace
}  // namespace vantorix
