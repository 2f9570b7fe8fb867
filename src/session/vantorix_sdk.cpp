#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

VantorixSDK& VantorixSDK::sharedInstance() {
  // A function-local static is initialised exactly once, also under concurrent
  // first calls. It is leaked on purpose: the kit's threads may still use it
  // while the process exits.
  static VantorixSDK* instance = new VantorixSDK();
  return *instance;
}

}  // namespace vantorix
