// The facade's event recording: the two writers and the upload worker's entry
// points. The work itself is in EventStream, InputRateLimit and UploadWorker.

#include "events/event_encoding.h"
#include "events/event_stream.h"
#include "events/input_rate_limit.h"
#include "events/outbox.h"
#include "events/upload_worker.h"
#include "facade/facade.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/log.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

using platform::Clock;

void VantorixSDK::initialiseEventsWithGameEventUrl(std::optional<std::string> gameEventUrl,
                                                   std::optional<std::string> inputEventUrl,
                                                   std::int64_t recordingStart) {
  const bool records = (gameEventUrl && !gameEventUrl->empty()) || (inputEventUrl && !inputEventUrl->empty());
  auto handovers = EventStream::configure(_facade.gameStream(), _facade.inputStream(), std::move(gameEventUrl),
                                          std::move(inputEventUrl), recordingStart);
  initEvents();
  // The worker follows the new files from now on. What the old ones still
  // hold, and whatever earlier runs left unsent, goes to its own receivers,
  // away from this thread.
  if (records || !handovers.empty()) _facade.outbox().deliverLeftovers(_facade.uploadWorker(), std::move(handovers));
}

void VantorixSDK::emitGameEvent(std::string_view text, std::string_view name) {
  EventStream& stream = _facade.gameStream();
  if (!stream.isConfigured()) {
    _facade.platform().log().write("SDK > gameEvents not configured");
    return;
  }
  // Escaped outside the stream's lock; only the time is added under it. The
  // thread keeps its line's memory from one event to the next.
  thread_local std::string line;
  EventEncoding::startGameEventLine(line, text, name);
  stream.append(_facade.platform().clock().wallMilliseconds(), [](std::int32_t time) {
    EventEncoding::finishGameEventLine(line, time);
    return std::string_view(line);
  });
}

void VantorixSDK::emitInputEvent(const std::vector<std::int32_t>& values) {
  EventStream& stream = _facade.inputStream();
  if (!stream.isConfigured()) {
    _facade.platform().log().write("SDK > inputEvents not configured");
    return;
  }
  const std::int64_t now = _facade.platform().clock().wallMilliseconds();
  if (!_facade.inputRateLimit().accept(now)) return;
  thread_local std::string record;
  stream.append(now, [&](std::int32_t time) {
    EventEncoding::writeInputEventRecord(record, time, values);
    return std::string_view(record);
  });
}

bool VantorixSDK::flushEvents(std::chrono::milliseconds timeout) { return _facade.uploadWorker().flush(timeout); }

void VantorixSDK::initEvents() { _facade.uploadWorker().start(); }

void VantorixSDK::processEvents(const void*) {
  while (true) _facade.uploadWorker().passThenSleep();
}

void VantorixSDK::uploadFileToUrl(std::string file, std::string url, std::int32_t retries,
                                  BoolCallback callback) {
  _facade.uploadWorker().send(std::move(file), std::move(url), retries,
                     [callback = std::move(callback)](const UploadWorker::Outcome& outcome) {
                       if (callback) callback(outcome.ok);
                     });
}

}  // namespace vantorix
