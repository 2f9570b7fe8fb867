#include "platform/runtime/clock.h"

#include <atomic>
#include <vector>

#include "platform/runtime/system_clock.h"
#include "platform/runtime/no_destructor.h"

namespace vantorix::platform {

namespace {

// Installed clocks are kept for the life of the process: threads may still be
// waiting on one when it is replaced.
std::atomic<Clock*> installedClock{nullptr};

Clock& defaultClock() {
  static NoDestructor<SystemClock> clock;
  return *clock;
}

}  // namespace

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

Clock& Clock::current() {
  Clock* clock = installedClock.load(std::memory_order_acquire);
  return clock ? *clock : defaultClock();
}

std::shared_ptr<Clock> Clock::installForTesting(std::shared_ptr<Clock> clock) {
  static NoDestructor<std::mutex> keepMutex;
  static NoDestructor<std::vector<std::shared_ptr<Clock>>> kept;
  std::lock_guard lock(*keepMutex);
  std::shared_ptr<Clock> previous;
  for (auto& k : *kept) {
    if (k.get() == installedClock.load()) previous = k;
  }
  if (clock) kept->push_back(clock);
  installedClock.store(clock.get(), std::memory_order_release);
  return previous;
}

}  // namespace vantorix::platform
