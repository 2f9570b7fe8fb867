#pragma once

#include <stdexcept>

namespace vantorix {

// Raised when a behaviour operation reaches the abstract base: a subclass that
// forgot to override it. The kit itself never raises it.
class NotImplemented : public std::logic_error {
 public:
  NotImplemented() : std::logic_error("base class method called") {}
};

}  // namespace vantorix
