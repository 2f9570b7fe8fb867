#pragma once

#include <memory>
#include <string>

#include "platform/text/font.h"
#include "platform/ui/text_field_delegate.h"
#include "platform/ui/view.h"

namespace vantorix::platform {

enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// A one-line editable text. A tap makes it the first responder (editing);
// text typed and backspace then arrive through Application, and the return
// key goes to the delegate.
class TextField : public View {
 public:
  explicit TextField(Rect frame = {});

  const std::string& text() const { return _text; }
  void setText(std::string text) { _text = std::move(text); }
  const std::string& placeholder() const { return _placeholder; }
  void setPlaceholder(std::string placeholder) { _placeholder = std::move(placeholder); }
  bool isSecureTextEntry() const { return _secureTextEntry; }
  void setSecureTextEntry(bool secure) { _secureTextEntry = secure; }
  Color textColor() const { return _textColor; }
  void setTextColor(Color colour) { _textColor = colour; }
  Color placeholderColor() const { return _placeholderColor; }
  // System font of 17 points unless set.
  const Font& font() const { return _font; }
  void setFont(Font font) { _font = std::move(font); }

  // A view at the left edge, vertically centred, that pushes the text right
  // by its width while shown. It becomes a subview of the field.
  std::shared_ptr<View> leftView() const { return _leftView; }
  void setLeftView(std::shared_ptr<View> view);
  TextFieldViewMode leftViewMode() const { return _leftViewMode; }
  void setLeftViewMode(TextFieldViewMode mode) { _leftViewMode = mode; }
  bool isLeftViewShown() const;

  // Not owned.
  std::shared_ptr<TextFieldDelegate> delegate() const { return _delegate.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { _delegate = std::move(delegate); }

  bool isEditing() const { return isFirstResponder(); }
  bool canBecomeFirstResponder() const override;

  // Editing, as the keyboard does it.
  void insertText(std::string_view text);
  void deleteBackward();
  // Asks the delegate; true when there is none.
  bool returnPressed();

  // What is drawn: the text masked with one bullet per character when secure;
  // the placeholder (in its colour) when the text is empty. The rectangle the
  // text sits in, in the field's coordinates.
  std::string displayText() const;
  bool isShowingPlaceholder() const { return _text.empty(); }
  Rect textRect() const;

  // The text (or placeholder) clipped to the text rectangle, and while
  // editing the caret after it; a text too long for the field while editing
  // shows its end.
  void drawContent(DrawList& list, const Rect& frame, double opacity) const override;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 private:
  std::string _text;
  std::string _placeholder;
  bool _secureTextEntry = false;
  // Light on dark, the only kind of field the kit shows: typed text reaches
  // about 13:1 and the placeholder about 5:1 on the login form's fields.
  Color _textColor = Color::white();
  Color _placeholderColor = Color{0.922, 0.922, 0.961, 0.6};
  Font _font;
  std::shared_ptr<View> _leftView;
  TextFieldViewMode _leftViewMode = TextFieldViewMode::Never;
  std::weak_ptr<TextFieldDelegate> _delegate;
};

}  // namespace vantorix::platform
