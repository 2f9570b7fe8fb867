#include "platform/runtime/clock.h"

#include "platform/platform.h"

namespace vantorix::platform {

void Clock::sleepFor(Duration duration) {
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock lock(mutex);
  waitUntil(lock, condition, now() + duration, [] { return false; });
}

std::int64_t Clock::wallMilliseconds() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(wallNow().time_since_epoch()).count();
}

Clock& Clock::current() { return Platform::process().clock(); }

}  // namespace vantorix::platform
