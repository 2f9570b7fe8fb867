#pragma once

#include <string>
#include <vector>

#include "platform/text/font.h"
#include "platform/ui/view.h"

namespace vantorix::platform {

enum class TextAlignment { Left, Center, Right };

// A view that shows text. One line by default, vertically centred in the
// bounds; with numberOfLines 0 the text wraps into as many lines as it needs.
class Label : public View {
 public:
  explicit Label(Rect frame = {});

  const std::string& text() const { return _text; }
  void setText(std::string text) { _text = std::move(text); }
  Color textColor() const { return _textColor; }
  void setTextColor(Color colour) { _textColor = colour; }
  // System font of 17 points unless set.
  const Font& font() const { return _font; }
  void setFont(Font font) { _font = std::move(font); }
  TextAlignment textAlignment() const { return _textAlignment; }
  void setTextAlignment(TextAlignment alignment) { _textAlignment = alignment; }
  // 1: a single line; 0: as many as the text needs.
  int numberOfLines() const { return _numberOfLines; }
  void setNumberOfLines(int lines) { _numberOfLines = lines; }

  // A single line too wide for the bounds shrinks, down to font size ×
  // minimumScaleFactor (0 allows any size).
  bool adjustsFontSizeToFitWidth() const { return _adjustsFontSizeToFitWidth; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { _adjustsFontSizeToFitWidth = adjusts; }
  double minimumScaleFactor() const { return _minimumScaleFactor; }
  void setMinimumScaleFactor(double factor) { _minimumScaleFactor = factor; }

  // What is drawn: the font after shrinking, and the lines of text.
  Font displayFont() const;
  std::vector<std::string> displayLines() const;

  // Each line in the text colour, the lines centred together vertically.
  void drawContent(DrawList& list, const Rect& frame, double opacity) const override;

 private:
  std::string _text;
  Color _textColor = Color::black();
  Font _font;
  TextAlignment _textAlignment = TextAlignment::Left;
  int _numberOfLines = 1;
  bool _adjustsFontSizeToFitWidth = false;
  double _minimumScaleFactor = 0.0;
};

}  // namespace vantorix::platform
