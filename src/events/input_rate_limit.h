#pragma once

#include <cstdint>
#include <mutex>

#include "platform/runtime/no_destructor.h"

namespace vantorix {

// At most five input events per burst: a burst ends 1000 ms after the last
// accepted event. Refused events change nothing. The state lives in the
// exported _lastUpdated and _eventsSinceLastUpdate; one limit serves all
// fingers and both record kinds. Safe to call from any thread.
class InputRateLimit {
 public:
  static InputRateLimit& shared();

  // True when an event at `nowMilliseconds` (since the Unix epoch) may be
  // written; it then counts towards the burst.
  bool accept(std::int64_t nowMilliseconds);

 private:
  friend class platform::NoDestructor<InputRateLimit>;
  InputRateLimit() = default;

  std::mutex _mutex;
};

}  // namespace vantorix
