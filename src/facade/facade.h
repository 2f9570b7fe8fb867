#pragma once

#include <memory>
#include <vector>

#include "events/upload_worker.h"
#include "platform/net/http_transport.h"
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
  // What the token checks, the logins and the uploads go through.
  platform::HttpTransport& transport() { return _transport; }

  // Every re-login timer a login through the login screen has armed. A timer
  // stops when its last holder lets go, and the facade's `timer` holds only
  // the newest, so the earlier ones are held here and keep ticking. Main
  // thread only.
  void keepReloginTimer(std::shared_ptr<platform::Timer> timer) { _reloginTimers.push_back(std::move(timer)); }
  // --- For tests ---
  // Stops and forgets them all.
  void stopReloginTimersForTesting();

  UploadWorker& uploadWorkerForTesting() { return _uploadWorker; }

 private:
  friend class platform::NoDestructor<Facade>;
  Facade();

  platform::HttpTransport& _transport;
  UploadWorker _uploadWorker;  // before _sdk, which is handed it
  VantorixSDK _sdk;
  std::vector<std::shared_ptr<platform::Timer>> _reloginTimers;
};

}  // namespace vantorix
