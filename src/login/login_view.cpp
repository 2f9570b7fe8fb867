#include "login/login_view.h"

#include <map>
#include <string>

#include "assets/embedded_assets.h"
#include "login/login_texts.h"
#include "platform/runtime/base64.h"
#include "platform/runtime/notification_center.h"
#include "platform/text/png_decoder.h"

namespace vantorix {

namespace {

using platform::Color;
using platform::Rect;

const Color kViewColour = Color::fromBytes(62, 69, 76, 1.0);
const Color kFieldColour{0.2, 0.2, 0.2, 0.95};
const Color kFieldBorderColour = Color::fromBytes(58, 58, 58, 1.0);
const Color kButtonColour{1.0, 0.4, 0.0, 1.0};

}  // namespace

std::shared_ptr<LoginView> LoginView::initWithFrame(Rect frame, platform::NotificationCenter& center) {
  std::shared_ptr<LoginView> view(new LoginView(frame, center));
  // Both need the view's own shared pointer, so they come after construction.
  std::weak_ptr<LoginView> weak = view;
  view->_txtUsername->setDelegate(weak);
  view->_txtPassword->setDelegate(weak);
  view->_btnLogin->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->loginButtonClicked();
      },
      platform::ControlEvent::TouchUpInside);
  center.addObserver(
      view.get(), kAuthenticateFailed, view.get(), [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->handleAuthenticationFailure();
      });
  return view;
}

LoginView::LoginView(Rect frame, platform::NotificationCenter& center) : View(frame), _center(center) {
  setBackgroundColor(kViewColour);
  createBackground();
  createInformationLabel();
  createUsernameTextField();
  createPasswordTextField();
  createLoginButton();
}

LoginView::~LoginView() {
  _center.removeObserver(this, kAuthenticateFailed, this);
}

// For a view 375 wide: 0.75 * 375 = 281.25 gives 281, the two 0.9 widths give 337, and centerX()
// is 187.
std::int32_t LoginView::buttonWidth() const { return static_cast<std::int32_t>(0.75 * frame().width()); }
std::int32_t LoginView::inputWidth() const { return static_cast<std::int32_t>(0.9 * frame().width()); }
std::int32_t LoginView::labelWidth() const { return static_cast<std::int32_t>(0.9 * frame().width()); }
std::int32_t LoginView::centerX() const { return static_cast<std::int32_t>(frame().width() / 2.0); }
std::int32_t LoginView::centerY() const { return static_cast<std::int32_t>(frame().height() / 2.0); }
// For a height of 667: 333 - 370 / 2 = 148, the top edge of the label and so of the whole form.
std::int32_t LoginView::topY() const { return centerY() - formHeight() / 2; }

void LoginView::createBackground() {
  // Decoded afresh for every view: the picture is carried as text, not kept.
  auto bytes = platform::Base64::decode(EmbeddedAssets::loginBackgroundBase64());
  std::shared_ptr<const platform::Image> image = platform::decodePng(bytes);
  // In the view's own coordinates, hence the origin 0, 0: frame() itself is placed relative to the
  // parent and would shift the picture.
  _background = std::make_shared<platform::ImageView>(Rect(0, 0, frame().width(), frame().height()), image);
  addSubview(_background);
}

void LoginView::createInformationLabel() {
  // Integer halves again: at width 375 the left edge is 187 - 337 / 2 = 19.
  _lblInformation = std::make_shared<platform::Label>(
      Rect(centerX() - labelWidth() / 2, topY(), labelWidth(), 40));
  _lblInformation->setText("Enter your Vantorix login details to start...");
  _lblInformation->setTextColor(Color::white());
  _lblInformation->setBackgroundColor(Color::black().withAlpha(0.05));
  _lblInformation->setAdjustsFontSizeToFitWidth(true);
  addSubview(_lblInformation);
}

void LoginView::createUsernameTextField() {
  _txtUsername = std::make_shared<platform::TextField>(
      Rect(centerX() - inputWidth() / 2, topY() + 80, inputWidth(), 80));
  _txtUsername->setPlaceholder("Vantorix username");
  styleTextField(*_txtUsername);
  addSubview(_txtUsername);
}

void LoginView::createPasswordTextField() {
  // The username field spans 80 to 160 below topY(), so 170 leaves a gap of 10 between the two.
  _txtPassword = std::make_shared<platform::TextField>(
      Rect(centerX() - inputWidth() / 2, topY() + 170, inputWidth(), 80));
  _txtPassword->setPlaceholder("Password");
  _txtPassword->setSecureTextEntry(true);
  styleTextField(*_txtPassword);
  addSubview(_txtPassword);
}

void LoginView::createLoginButton() {
  // Placed from the form's lower end: 370 - 80 = 290 below topY(), 40 under the password field,
  // which ends at 250. A change to formHeight() moves this gap and, by half, the top of every row.
  _btnLogin = std::make_shared<platform::Button>(
      Rect(centerX() - buttonWidth() / 2, topY() + formHeight() - 80, buttonWidth(), 80));
  _btnLogin->setTitle("Login", platform::ControlState::Normal);
  // Shown as soon as loginButtonClicked() disables the button; no other code swaps the title.
  _btnLogin->setTitle("Connecting...", platform::ControlState::Disabled);
  _btnLogin->setTitleColor(Color::white(), platform::ControlState::Normal);
  _btnLogin->setBackgroundColor(kButtonColour);
  _btnLogin->setCornerRadius(8);
  _btnLogin->setMasksToBounds(true);
  addSubview(_btnLogin);
}

// Call it once the field has its frame, because the left inset copies the field's height.
void LoginView::styleTextField(platform::TextField& field) {
  field.setBackgroundColor(kFieldColour);
  field.setCornerRadius(8);
  field.setMasksToBounds(true);
  field.setBorderWidth(1);
  field.setBorderColor(kFieldBorderColour);
  // An empty view that keeps the text clear of the rounded left edge.
  field.setLeftView(std::make_shared<platform::View>(Rect(0, 0, 20, field.frame().height())));
  field.setLeftViewMode(platform::TextFieldViewMode::Always);
}

void LoginView::loginButtonClicked() {
  hideKeyboard();
  _btnLogin->setAlpha(0.5);
  _btnLogin->setEnabled(false);
  _center.post(
      kAuthenticate, this, {{"username", _txtUsername->text()}, {"password", _txtPassword->text()}});
}

// Resets the button alone; the texts stay in both fields and can be corrected for the next
// attempt.
void LoginView::handleAuthenticationFailure() {
  _btnLogin->setAlpha(1.0);
  _btnLogin->setEnabled(true);
}

bool LoginView::textFieldShouldReturn(platform::TextField&) {
  hideKeyboard();
  return false;
}

// Asks both fields, so nothing has to track which one is being edited.
void LoginView::hideKeyboard() {
  _txtUsername->resignFirstResponder();
  _txtPassword->resignFirstResponder();
}

}  // namespace vantorix
