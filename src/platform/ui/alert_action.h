#pragma once

#include <functional>
#include <string>

namespace vantorix::platform {

enum class AlertActionStyle { Default, Cancel, Destructive };

// One button of an alert. The handler may be empty.
struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::Default;
  std::function<void()> handler;
};

}  // namespace vantorix::platform
