#include "events/input_rate_limit.h"


namespace vantorix {

namespace {
constexpr std::int64_t burstGap = 1000;
constexpr std::int32_t eventsPerBurst = 5;
}  // namespace

bool InputRateLimit::accept(std::int64_t nowMilliseconds) {
  // A full burst refuses without the lock, since a refusal changes nothing.
  // A new burst's count is reset before its time is stored, so a time read
  // here never comes with an older burst's count.
  if (nowMilliseconds - _lastUpdated.load(std::memory_order_acquire) < burstGap &&
      _eventsSinceLastUpdate.load(std::memory_order_acquire) >= eventsPerBurst) {
    return false;
  }
  std::lock_guard lock(_mutex);
  if (nowMilliseconds - _lastUpdated.load(std::memory_order_relaxed) >= burstGap) {
    _eventsSinceLastUpdate.store(0, std::memory_order_release);
  }
  if (_eventsSinceLastUpdate.load(std::memory_order_relaxed) >= eventsPerBurst) return false;
  _lastUpdated.store(nowMilliseconds, std::memory_order_release);
  _eventsSinceLastUpdate.fetch_add(1, std::memory_order_release);
  return true;
}

}  // namespace vantorix
