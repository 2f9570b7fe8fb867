#pragma once

#include <memory>

#include "platform/ui/window.h"

namespace vantorix::platform {

// The host's application delegate: here only the holder of the app's window.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  virtual std::shared_ptr<Window> window() const { return _window; }
  virtual void setWindow(std::shared_ptr<Window> window) { _window = std::move(window); }

 private:
  std::shared_ptr<Window> _window;
};

}  // namespace vantorix::platform
