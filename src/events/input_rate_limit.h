#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vantorix {

// At most five input events per burst: a burst ends 1000 ms after the last
// accepted event. Refused events change nothing. The state lives in the
// variables it is handed (the process's are the exported _lastUpdated and
// _eventsSinceLastUpdate, bound by reference); one limit serves all fingers
// and both record kinds. Safe to call from any thread.
class InputRateLimit {
 public:
  InputRateLimit(std::atomic<std::int64_t>& lastUpdated, std::atomic<std::int32_t>& eventsSinceLastUpdate)
      : _lastUpdated(lastUpdated), _eventsSinceLastUpdate(eventsSinceLastUpdate) {}
  InputRateLimit(const InputRateLimit&) = delete;
  InputRateLimit& operator=(const InputRateLimit&) = delete;

  // True when an event at `nowMilliseconds` (since the Unix epoch) may be
  // written; it then counts towards the burst.
  bool accept(std::int64_t nowMilliseconds);

 private:
  std::atomic<std::int64_t>& _lastUpdated;
  std::atomic<std::int32_t>& _eventsSinceLastUpdate;
  std::mutex _mutex;
};

}  // namespace vantorix
