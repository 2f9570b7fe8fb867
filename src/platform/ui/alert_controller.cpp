#include "platform/ui/alert_controller.h"

namespace vantorix::platform {
namespace {

constexpr double kBoxWidth = 270.0;
constexpr double kPadding = 16.0;
constexpr double kButtonHeight = 44.0;
const Color kBoxColour{0.95, 0.95, 0.95, 1.0};
const Color kButtonTitleColour{0.0, 0.478, 1.0, 1.0};
const Color kSeparatorColour{0.8, 0.8, 0.8, 1.0};

std::shared_ptr<Label> makeLabel(const std::string& text, Font font, double y) {
  auto label = std::make_shared<Label>(Rect{kPadding, y, kBoxWidth - 2 * kPadding, 0.0});
  label->setText(text);
  label->setFont(font);
  label->setTextAlignment(TextAlignment::Center);
  label->setNumberOfLines(0);
  // The text, font and width must be set before the lines are counted. The label starts with
  // height 0 and a width of 270 - 2 * 16 = 238 points, then gets one line height per line.
  auto lines = label->displayLines();
  label->setFrame({kPadding, y, kBoxWidth - 2 * kPadding, font.lineHeight() * static_cast<double>(lines.size())});
  return label;
}

}  // namespace

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : _title(std::move(title)), _message(std::move(message)), _style(style) {
  setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void AlertController::addAction(AlertAction action) {
  _actions.push_back(std::move(action));
  if (isViewLoaded()) buildBox();
}

void AlertController::performAction(std::size_t index) {
  if (index >= _actions.size()) return;
  // A copy, which the closure below copies again, so that the handler can still run after the
  // dismissal when this controller and its _actions may be gone.
  auto handler = _actions[index].handler;
  auto self = weak_from_this().lock();  // the dismissal releases the presenter's reference
  if (presentingViewController()) {
    dismissViewController(true, [handler] {
      if (handler) handler();
    });
  } else if (handler) {
    // With no presenter there is nothing to dismiss, so the handler runs at once.
    handler();
  }
}

void AlertController::loadView() {
  auto view = std::make_shared<View>(defaultViewFrame());
  view->setBackgroundColor(Color::black().withAlpha(0.2));
  setView(view);
  buildBox();
}

void AlertController::buildBox() {
  auto root = view();
  if (_box) _box->removeFromSuperview();
  _titleLabel.reset();
  _messageLabel.reset();
  _buttons.clear();

  _box = std::make_shared<View>();
  _box->setBackgroundColor(kBoxColour);
  _box->setCornerRadius(14.0);
  _box->setMasksToBounds(true);

  double y = kPadding + 4.0;
  if (_title) {
    _titleLabel = makeLabel(*_title, Font::systemFont(17.0, FontWeight::Semibold), y);
    _box->addSubview(_titleLabel);
    y = _titleLabel->frame().maxY() + 4.0;
  }
  if (_message) {
    _messageLabel = makeLabel(*_message, Font::systemFont(13.0), y);
    _box->addSubview(_messageLabel);
    y = _messageLabel->frame().maxY();
  }
  y += kPadding;

  // The controller owns the box, the box its buttons, and the buttons these closures, so a strong
  // reference here would form a cycle and keep the alert alive.
  std::weak_ptr<AlertController> weakSelf = std::static_pointer_cast<AlertController>(weak_from_this().lock());
  for (std::size_t i = 0; i < _actions.size(); ++i) {
    auto separator = std::make_shared<View>(Rect{0.0, y, kBoxWidth, 0.5});
    separator->setBackgroundColor(kSeparatorColour);
    _box->addSubview(separator);
    auto button = std::make_shared<Button>(Rect{0.0, y + 0.5, kBoxWidth, kButtonHeight});
    button->setTitle(_actions[i].title, ControlState::Normal);
    button->setTitleColor(kButtonTitleColour, ControlState::Normal);
    FontWeight weight = _actions[i].style == AlertActionStyle::Cancel ? FontWeight::Semibold : FontWeight::Regular;
    button->setTitleFont(Font::systemFont(17.0, weight));
    button->addTarget(
        [weakSelf, i] {
          if (auto self = weakSelf.lock()) self->performAction(i);
        },
        ControlEvent::TouchUpInside);
    _box->addSubview(button);
    _buttons.push_back(button);
    y += kButtonHeight + 0.5;
  }

  Rect screen = root->bounds();
  // Here y is the full height of the content. With no title, no message and two actions it is 20 +
  // 16 + 2 * 44.5 = 125.
  _box->setFrame({(screen.width() - kBoxWidth) / 2.0, (screen.height() - y) / 2.0, kBoxWidth, y});
  root->addSubview(_box);
}

}  // namespace vantorix::platform
