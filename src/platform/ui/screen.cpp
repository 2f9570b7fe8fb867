/*
 * Creates the one shared screen on the first call to main().
 */
#include "platform/ui/screen.h"

#include "platform/runtime/no_destructor.h"

namespace vantorix::platform {

Screen& Screen::main() {
  static NoDestructor<Screen> screen;
  return *screen;
}

}  // namespace vantorix::platform
