#include "platform/ui/text_field.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace vantorix::platform {

TextField::TextField(Rect frame) : View(frame), _font(Font::systemFont(17.0)) {}

void TextField::setLeftView(std::shared_ptr<View> view) {
  if (_leftView) _leftView->removeFromSuperview();
  _leftView = std::move(view);
  if (_leftView) {
    Rect frame = _leftView->frame();
    frame.origin = {0.0, (bounds().height() - frame.height()) / 2.0};
    _leftView->setFrame(frame);
    addSubview(_leftView);
  }
}

bool TextField::isLeftViewShown() const {
  if (!_leftView) return false;
  switch (_leftViewMode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return isEditing();
    case TextFieldViewMode::UnlessEditing: return !isEditing();
    case TextFieldViewMode::Always: return true;
  }
  return false;
}

bool TextField::canBecomeFirstResponder() const {
  return isUserInteractionEnabled() && !isHidden();
}

void TextField::insertText(std::string_view text) { _text.append(text); }

void TextField::deleteBackward() { _text.resize(utf8DropLast(_text).size()); }

bool TextField::returnPressed() {
  if (auto d = delegate()) return d->textFieldShouldReturn(*this);
  return true;
}

std::string TextField::displayText() const {
  if (_text.empty()) return _placeholder;
  if (!_secureTextEntry) return _text;
  std::string masked;
  for (std::size_t i = utf8CodepointCount(_text); i > 0; --i) masked += "\u2022";
  return masked;
}

Rect TextField::textRect() const {
  Rect rect = bounds();
  if (isLeftViewShown()) {
    double inset = _leftView->frame().maxX();
    rect.origin.x += inset;
    rect.size.width = std::max(0.0, rect.size.width - inset);
  }
  return rect;
}

// The field uses its touches: they do not go up the chain.
void TextField::touchesBegan(const TouchSet&, const Event&) {}
void TextField::touchesMoved(const TouchSet&, const Event&) {}
void TextField::touchesCancelled(const TouchSet&, const Event&) {}

void TextField::touchesEnded(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    if (pointInside(touch->locationInView(this))) {
      becomeFirstResponder();
      return;
    }
  }
}

}  // namespace vantorix::platform
