#pragma once

namespace vantorix::platform {

class TextField;

// What a text field asks of its owner. Main thread.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  // The return key was pressed while `field` was being edited. The answer
  // is the delegate's; the field itself does nothing more on return.
  virtual bool textFieldShouldReturn(TextField& field) {
    (void)field;
    return true;
  }
};

}  // namespace vantorix::platform
