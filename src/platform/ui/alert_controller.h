#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert_action.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace vantorix::platform {

enum class AlertControllerStyle { Alert, ActionSheet };

// A modal alert: a title, a message and one button per action, on a box in
// the middle of a dimmed screen. Tapping a button (or performAction) dismisses
// the alert, animated, and then runs that action's handler. Main thread.
class AlertController : public ViewController {
 public:
  AlertController(std::optional<std::string> title, std::optional<std::string> message,
                  AlertControllerStyle style = AlertControllerStyle::Alert);

  const std::optional<std::string>& title() const { return _title; }
  const std::optional<std::string>& message() const { return _message; }
  AlertControllerStyle preferredStyle() const { return _style; }

  void addAction(AlertAction action);
  const std::vector<AlertAction>& actions() const { return _actions; }
  // What a tap on the button of action `index` does; an index out of range does nothing.
  void performAction(std::size_t index);

  // The parts of the view, once loaded (absent before, and absent labels
  // for an absent title or message).
  std::shared_ptr<View> box() const { return _box; }
  std::shared_ptr<Label> titleLabel() const { return _titleLabel; }
  std::shared_ptr<Label> messageLabel() const { return _messageLabel; }
  const std::vector<std::shared_ptr<Button>>& actionButtons() const { return _buttons; }

  void loadView() override;

 private:
  void buildBox();

  std::optional<std::string> _title;
  std::optional<std::string> _message;
  AlertControllerStyle _style;
  std::vector<AlertAction> _actions;

  std::shared_ptr<View> _box;
  std::shared_ptr<Label> _titleLabel;
  std::shared_ptr<Label> _messageLabel;
  std::vector<std::shared_ptr<Button>> _buttons;
};

}  // namespace vantorix::platform
