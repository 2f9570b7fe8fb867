#pragma once

#include <string>

namespace vantorix::platform {

class Uuid {
 public:
  // A random (version 4) UUID as 36 upper-case characters, e.g.
  // "1B4E28BA-2FA1-41D2-883F-0016D3CCA427".
  static std::string generate();
};

}  // namespace vantorix::platform
