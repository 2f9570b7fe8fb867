/*
 * Returns the process's kit, its settings and its main loop to their starting state; a shutdown
 * first ends the outbox's and the worker's threads, then runs the same reset.
 */
#include "facade/process_state.h"

#include <nlohmann/json.hpp>

#include "events/event_stream.h"
#include "events/outbox.h"
#include "facade/facade.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application.h"
#include "session/validation.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

void ProcessState::resetForTesting() {
  Facade& facade = Facade::shared();
  // Deliveries and uploads are settled before anything else, so that a late completion does not
  // change the stream state reset below.
  facade.outbox().resetForTesting();
  facade.uploadWorkerForTesting().waitForUploadsForTesting();
  auto& sdk = facade.sdk();
  facade.admission().resetForTesting();
  sdk.setOverlayView(nullptr);
  sdk.setParentViewController(nullptr);
  // Without a token this also puts the user id back to "no-user-id".
  sdk.setAuthToken(std::nullopt);
  EventStream::resetForTesting(facade.gameStream(), facade.inputStream());
  _lastUpdated = 0;
  _eventsSinceLastUpdate = 0;

  auto& bundle = platform::Bundle::main();
  bundle.setInfo(nlohmann::json::object());
  bundle.setUrlScheme(std::nullopt);
  bundle.setServiceBaseUrl(std::nullopt);
  platform::FileSystem::setDocumentsDirectory(std::nullopt);

  platform::Application::shared().resetForTesting();
  platform::RunLoop::main().resetForTesting();
}

void ProcessState::shutDown() {
  Facade& facade = Facade::shared();
  // The outbox stops first because its deliveries go through the worker.
  facade.outbox().stop();
  facade.uploadWorker().stop();
  resetForTesting();
}

}  // namespace vantorix
