/*
 * Keeps the text as UTF-8 and derives what is shown from it at each draw: masking, placeholder,
 * scroll position and caret are computed afresh, not stored. Editing state comes from the
 * first-responder role, which a touch ending inside the field requests; it decides whether the
 * caret appears and whether long text shows its end.
 */
#include "platform/ui/text_field.h"

#include <algorithm>

#include "platform/text/utf8.h"
#include "platform/ui/draw_list.h"

namespace vantorix::platform {
namespace {

const Color kCaretColour{0.0, 0.478, 1.0, 1.0};
constexpr double kCaretWidth = 2.0;

}  // namespace

TextField::TextField(Rect frame) : View(frame), _font(Font::systemFont(17.0)) {}

void TextField::setLeftView(std::shared_ptr<View> view) {
  // The old view leaves the tree before its pointer is replaced; otherwise it would stay a
  // subview.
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
  // becomeFirstResponder() asks this before making the current holder resign, so a hidden or
  // disabled field leaves the keyboard where it was.
  return isUserInteractionEnabled() && !isHidden();
}

void TextField::insertText(std::string_view text) { _text.append(text); }

// Only the shortened text's length is used, to cut the string in place without splitting a
// multi-byte character.
void TextField::deleteBackward() { _text.resize(utf8DropLast(_text).size()); }

bool TextField::returnPressed() {
  if (auto d = delegate()) return d->textFieldShouldReturn(*this);
  return true;
}

std::string TextField::displayText() const {
  if (_text.empty()) return _placeholder;
  if (!_secureTextEntry) return _text;
  std::string masked;
  // Counts code points, not bytes: a two-byte "é" gives one bullet.
  for (std::size_t i = utf8CodepointCount(_text); i > 0; --i) masked += "\u2022";
  return masked;
}

Rect TextField::textRect() const {
  Rect rect = bounds();
  if (isLeftViewShown()) {
    double inset = _leftView->frame().maxX();
    rect.origin.x += inset;
    // A left view wider than the field leaves a width of zero, never a negative one.
    rect.size.width = std::max(0.0, rect.size.width - inset);
  }
  return rect;
}

void TextField::drawContent(DrawList& list, const Rect& frame, double opacity) const {
  Rect local = textRect();
  Rect own = bounds();
  // Moves the text rectangle from bounds to screen coordinates: with the frame at x 20, a bounds
  // origin of 5 and an inset of 30, the box starts at 20 + 35 - 5 = 50.
  Rect box{frame.minX() + local.minX() - own.minX(), frame.minY() + local.minY() - own.minY(), local.width(),
           local.height()};
  list.add(PushClipCommand{box, 0.0});
  double lineHeight = _font.lineHeight();
  double y = box.minY() + (box.height() - lineHeight) / 2.0;
  bool placeholder = isShowingPlaceholder();
  std::string text = displayText();
  double width = text.empty() ? 0.0 : list.textWidth(text, _font);
  double x = box.minX();
  // Aligns the caret with the right edge: in a box from 10 to 110, text 120 wide starts at -12 and
  // the caret covers 108 to 110.
  if (isEditing() && !placeholder && width + kCaretWidth > box.width()) x = box.maxX() - width - kCaretWidth;
  if (!text.empty()) {
    Color colour = placeholder ? _placeholderColor : _textColor;
    list.add(TextCommand{std::move(text), _font, {x, y}, colour.withAlpha(colour.a * opacity)});
  }
  if (isEditing()) {
    // With a placeholder, `width` measures the hint rather than typed text, so the caret stays at
    // the start.
    double caretX = placeholder ? box.minX() : x + width;
    list.add(FillCommand{{caretX, y + lineHeight * 0.1, kCaretWidth, lineHeight * 0.8},
                         0.0,
                         kCaretColour.withAlpha(kCaretColour.a * opacity)});
  }
  list.add(PopClipCommand{});
}

// The field uses its touches: they do not go up the chain.
void TextField::touchesBegan(const TouchSet&, const Event&) {}
void TextField::touchesMoved(const TouchSet&, const Event&) {}
void TextField::touchesCancelled(const TouchSet&, const Event&) {}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
  for (const auto& touch : touches) {
    // One touch lifted inside is enough; a finger that slid out before lifting does not start
    // editing.
    if (pointInside(touch->locationInView(this))) {
      becomeFirstResponder(event.application());
      return;
    }
  }
}

}  // namespace vantorix::platform
