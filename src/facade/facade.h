#pragma once

#include "events/upload_worker.h"
#include "platform/runtime/no_destructor.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

// The process's one facade: the VantorixSDK a game reaches through
// sharedInstance() and the objects it owns that its public header does not
// show, built together on first use. Never destroyed: uploads complete on
// network threads, also while the process exits.
class Facade {
 public:
  static Facade& shared();

  VantorixSDK& sdk() { return _sdk; }

  // --- For tests ---
  UploadWorker& uploadWorkerForTesting() { return _uploadWorker; }

 private:
  friend class platform::NoDestructor<Facade>;
  Facade();

  UploadWorker _uploadWorker;  // before _sdk, which is handed it
  VantorixSDK _sdk;
};

}  // namespace vantorix
