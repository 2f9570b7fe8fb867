#pragma once

#include <memory>
#include <vector>

#include "admission/admission_flow.h"
#include "events/event_stream.h"
#include "events/input_rate_limit.h"
#include "events/upload_worker.h"
#include "session/validation.h"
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
  // The token checks and logins, through the transport.
  Validation& validation() { return _validation; }

  AdmissionFlow& admission() { return _admission; }
  UploadWorker& uploadWorker() { return _uploadWorker; }
  EventStream& gameStream() { return _gameStream; }
  EventStream& inputStream() { return _inputStream; }
  InputRateLimit& inputRateLimit() { return _inputRateLimit; }

  // --- For tests ---
  UploadWorker& uploadWorkerForTesting() { return _uploadWorker; }

 private:
  friend class platform::NoDestructor<Facade>;
  Facade();

  platform::HttpTransport& _transport;
  EventStream _gameStream;
  EventStream _inputStream;
  UploadWorker _uploadWorker;
  Validation _validation;
  AdmissionFlow _admission;
  InputRateLimit _inputRateLimit;
  VantorixSDK _sdk;  // last: it reaches the others through the facade
};

}  // namespace vantorix
