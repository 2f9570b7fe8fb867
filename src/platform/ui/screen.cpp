/*
 * Resolves the main screen through the shared application, which owns it.
 */
#include "platform/ui/screen.h"

#include "platform/ui/application.h"

namespace vantorix::platform {

Screen& Screen::main() { return Application::shared().screen(); }

}  // namespace vantorix::platform
