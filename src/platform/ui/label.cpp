/*
 * Lays out the text and emits one text command for each line that is not empty. drawContent()
 * takes the font from displayFont() and the lines from displayLines(), which wraps with that same
 * font, so line breaks and drawing agree on the size.
 */
#include "platform/ui/label.h"

#include <algorithm>

#include "platform/ui/draw_list.h"

namespace vantorix::platform {

Label::Label(Rect frame) : View(frame), _font(Font::systemFont(17.0)) {}

Font Label::displayFont() const {
  if (!_adjustsFontSizeToFitWidth || _numberOfLines != 1 || _text.empty()) return _font;
  double available = bounds().width();
  double needed = _font.measure(_text).width;
  if (needed <= available || needed <= 0.0) return _font;
  // Text 200 wide in bounds of 100 gives 0.5; with a minimum factor of 0.7 the result is 0.7, and
  // the line stays too wide.
  double scale = std::max(available / needed, std::clamp(_minimumScaleFactor, 0.0, 1.0));
  return _font.withSize(_font.size() * scale);
}

std::vector<std::string> Label::displayLines() const {
  if (_numberOfLines == 1) return {_text};
  auto lines = displayFont().wrap(_text, bounds().width());
  // Lines past the limit are dropped without an ellipsis; a limit of 0 or below keeps them all.
  if (_numberOfLines > 0 && lines.size() > static_cast<std::size_t>(_numberOfLines)) {
    lines.resize(static_cast<std::size_t>(_numberOfLines));
  }
  return lines;
}

void Label::drawContent(DrawList& list, const Rect& frame, double opacity) const {
  if (_text.empty()) return;
  Font font = displayFont();
  std::vector<std::string> lines = displayLines();
  double lineHeight = font.lineHeight();
  // Two lines of 20 in a frame 100 high start 30 below its top; a block taller than the frame
  // starts above it.
  double y = frame.minY() + (frame.height() - lineHeight * static_cast<double>(lines.size())) / 2.0;
  Color colour = _textColor.withAlpha(_textColor.a * opacity);
  for (const auto& line : lines) {
    if (!line.empty()) {
      double width = list.textWidth(line, font);
      double x = frame.minX();
      if (_textAlignment == TextAlignment::Center) x += (frame.width() - width) / 2.0;
      if (_textAlignment == TextAlignment::Right) x += frame.width() - width;
      list.add(TextCommand{line, font, {x, y}, colour});
    }
    // Empty lines emit nothing but still take up their height.
    y += lineHeight;
  }
}

}  // namespace vantorix::platform
