#pragma once

#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace vantorix::test {

// A finger down and up again on the middle of `view`, on `app`'s screen.
inline void tap(platform::Application& app, const std::shared_ptr<platform::View>& view) {
  auto centre = view->convertToScreen({view->bounds().width() / 2, view->bounds().height() / 2});
  app.touchDown(1, centre);
  app.touchUp(1, centre);
}

// Replaces what the field holds with `text`, typed as a player would on `app`.
inline void type(platform::Application& app, const std::shared_ptr<platform::TextField>& field,
                 const std::string& text) {
  tap(app, field);
  field->setText("");
  app.insertText(text);
}

}  // namespace vantorix::test
