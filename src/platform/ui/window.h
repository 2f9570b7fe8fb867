#pragma once

#include <memory>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace vantorix::platform {

// The root of the app's view tree. Setting a root view controller puts that
// controller's view into the window, filling it.
class Window : public View {
 public:
  explicit Window(Rect frame = {});

  std::shared_ptr<ViewController> rootViewController() const { return _rootViewController; }
  void setRootViewController(std::shared_ptr<ViewController> controller);

 private:
  std::shared_ptr<ViewController> _rootViewController;
};

}  // namespace vantorix::platform
