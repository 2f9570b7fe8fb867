#pragma once

#include <memory>
#include <vector>

#include "admission/admission_flow.h"
#include "events/event_stream.h"
#include "events/input_rate_limit.h"
#include "events/outbox.h"
#include "events/upload_worker.h"
#include "facade/kit_variables.h"
#include "session/validation.h"
#include "platform/net/http_transport.h"
#include "platform/platform.h"
#include "platform/runtime/no_destructor.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

// The kit: the VantorixSDK a game reaches and the objects it owns that its
// public header does not show, built together with what they need handed in.
// The process's kit, behind sharedInstance(), keeps its state in the exported
// variables and is never destroyed: uploads complete on network threads, also
// while the process exits. A kit a test makes keeps its own state.
class Facade {
 public:
  // What a kit is built with: the platform it runs on (its clock, main loop,
  // screens, settings and documents folder), and what the token checks, the
  // logins and the uploads go through.
  struct Parts {
    platform::Platform& platform;
    platform::HttpTransport& transport;
  };

  static Facade& shared();

  // A kit of its own, with the exported variables' initial values in a
  // KitState it holds; the exported variables are left alone.
  explicit Facade(Parts parts);
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;
  // Ends the outbox's deliveries and the upload thread, and waits for the
  // requests sent, token checks and logins too. Main thread only.
  ~Facade();

  VantorixSDK& sdk() { return _sdk; }
  // Where this kit keeps what the exported variables show of the process's.
  const KitVariables& variables() const { return _variables; }
  platform::Platform& platform() { return _platform; }
  platform::HttpTransport& transport() { return _transport; }
  // The token checks and logins, through the transport.
  Validation& validation() { return _validation; }

  AdmissionFlow& admission() { return _admission; }
  Outbox& outbox() { return _outbox; }
  UploadWorker& uploadWorker() { return _uploadWorker; }
  EventStream& gameStream() { return _gameStream; }
  EventStream& inputStream() { return _inputStream; }
  InputRateLimit& inputRateLimit() { return _inputRateLimit; }
  // Ends the outbox's deliveries and the upload thread once what is under way
  // has ended, then puts everything the kit holds back as at its start: its
  // variables at their initial values, no screens, timers or settings made
  // in code, nothing pending on its main loop. For the C interface's
  // shutdown; main thread only.
  void shutDown();

  // Replaces the host's log sink (none: no sink) on this kit's log.
  void setLogSink(platform::Log::Sink sink, bool alsoToStandardError);

 private:
  friend class platform::NoDestructor<Facade>;
  // The process's kit, bound to the exported variables.
  Facade();
  // Bound to `ownState`, or without one to the exported variables.
  Facade(Parts parts, std::unique_ptr<KitState> ownState);

  const std::unique_ptr<KitState> _ownState;  // none for the process's kit
  const KitVariables _variables;
  platform::Platform& _platform;
  platform::HttpTransport& _transport;
  Outbox _outbox;
  EventStream _gameStream;
  EventStream _inputStream;
  UploadWorker _uploadWorker;
  Validation _validation;
  AdmissionFlow _admission;
  InputRateLimit _inputRateLimit;
  std::mutex _logSinkMutex;
  int _logSinkToken = -1;
  VantorixSDK _sdk;  // last: it reaches the others through the facade
};

}  // namespace vantorix
