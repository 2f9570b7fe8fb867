#pragma once

#include "events/upload_worker.h"
#include "facade/facade.h"

namespace vantorix::test {

// The facade's upload worker, whose counters tell a test that a pass has run
// or an upload has ended.
inline UploadWorker& uploadWorker() { return Facade::shared().uploadWorkerForTesting(); }

}  // namespace vantorix::test
