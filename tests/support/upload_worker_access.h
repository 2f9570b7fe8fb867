#pragma once

#include "events/outbox.h"
#include "events/upload_worker.h"
#include "facade/facade.h"

namespace vantorix::test {

// The process kit's upload worker, whose counters tell a test that a pass
// has run or an upload has ended.
inline UploadWorker& uploadWorker() { return Facade::shared().uploadWorkerForTesting(); }

// The process kit's outbox.
inline Outbox& outbox() { return Facade::shared().outbox(); }

}  // namespace vantorix::test
