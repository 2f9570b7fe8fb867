#include "platform/ui/screen.h"

namespace vantorix::platform {

Screen& Screen::main() {
  static Screen* screen = new Screen();  // leaked on purpose, like every process-wide object
  return *screen;
}

}  // namespace vantorix::platform
