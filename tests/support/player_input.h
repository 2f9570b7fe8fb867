#pragma once

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace vantorix::test {

// A finger down and up again on the middle of `view`.
inline void tap(const std::shared_ptr<platform::View>& view) {
  auto centre = view->convertToScreen({view->bounds().width() / 2, view->bounds().height() / 2});
  platform::Application::shared().touchDown(1, centre);
  platform::Application::shared().touchUp(1, centre);
}

// Replaces what the field holds with `text`, typed as a player would.
inline void type(const std::shared_ptr<platform::TextField>& field, const std::string& text) {
  tap(field);
  field->setText("");
  platform::Application::shared().insertText(text);
}

}  // namespace vantorix::test
