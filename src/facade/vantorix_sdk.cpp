#include "vantorix_sdk/vantorix_sdk.h"

#include "facade/facade.h"
#include "platform/ui/view_controller.h"

namespace vantorix {

VantorixSDK& VantorixSDK::sharedInstance() { return Facade::shared().sdk(); }

std::shared_ptr<platform::ViewController> VantorixSDK::setViewController(
    std::shared_ptr<platform::ViewController> viewController) {
  // Without one, the app's root view controller; any link of the chain to it
  // may be missing, and then there is none.
  if (!viewController) viewController = _facade.platform().application().rootViewController();
  _parentViewController = viewController;
  return viewController;
}

}  // namespace vantorix
