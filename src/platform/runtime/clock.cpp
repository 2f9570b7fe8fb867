#include "platform/runtime/clock.h"

#include <algorithm>
#include <atomic>
#include <list>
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

// Threads in sleepFor(), and the clock each sleeps on, so that installing
// another clock can move them over to it. Never destroyed: a worker may still
// sleep while the process exits.
struct Sleeper {
  Clock* clock;
  std::mutex* mutex;
  std::condition_variable* condition;
};
struct Sleepers {
  std::mutex mutex;
  std::condition_variable changed;
  std::list<Sleeper> list;
};
Sleepers& sleepers() {
  static NoDestructor<Sleepers> shared;
  return *shared;
}

std::size_t sleepingOn(const Sleepers& s, const Clock* clock) {
  return static_cast<std::size_t>(
      std::count_if(s.list.begin(), s.list.end(), [clock](const Sleeper& sleeper) { return sleeper.clock == clock; }));
}

}  // namespace

void Clock::sleepFor(Duration duration, const std::function<bool()>& endEarly) {
  Clock* clock = this;
  Sleepers& s = sleepers();
  while (true) {
    std::mutex mutex;
    std::condition_variable condition;
    // Taken before the sleep is seen, so that time moved on the clock from
    // then on counts towards it.
    const TimePoint deadline = clock->now() + duration;
    std::list<Sleeper>::iterator self;
    {
      std::lock_guard guard(s.mutex);
      self = s.list.insert(s.list.end(), Sleeper{clock, &mutex, &condition});
    }
    s.changed.notify_all();
    bool replaced = false;
    {
      std::unique_lock lock(mutex);
      replaced = clock->waitUntil(lock, condition, deadline,
                                  [&] { return &Clock::current() != clock || (endEarly && endEarly()); });
    }
    {
      std::lock_guard guard(s.mutex);
      s.list.erase(self);
    }
    s.changed.notify_all();
    // A clock replaced under a sleeper (tests install their own) hands the
    // whole sleep over to the clock now in force.
    if (!replaced || (endEarly && endEarly())) return;
    clock = &Clock::current();
  }
}

void Clock::wakeSleepers() {
  Sleepers& s = sleepers();
  std::lock_guard guard(s.mutex);
  for (const Sleeper& sleeper : s.list) {
    // Taken once so that a sleeper between its look and its wait hears this.
    { std::lock_guard sleeperLock(*sleeper.mutex); }
    sleeper.condition->notify_all();
  }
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
  Clock* replaced = installedClock.load() ? installedClock.load() : &defaultClock();
  installedClock.store(clock.get(), std::memory_order_release);
  Clock* installed = &current();
  if (installed != replaced) {
    // Wakes the sleepers of the replaced clock and waits, briefly, until each
    // sleeps on the new one, so that the new clock's time counts for them.
    Sleepers& s = sleepers();
    std::unique_lock guard(s.mutex);
    const std::size_t moving = sleepingOn(s, replaced);
    const std::size_t before = sleepingOn(s, installed);
    for (const Sleeper& sleeper : s.list) {
      if (sleeper.clock != replaced) continue;
      { std::lock_guard sleeperLock(*sleeper.mutex); }
      sleeper.condition->notify_all();
    }
    s.changed.wait_for(guard, std::chrono::seconds(1),
                       [&] { return sleepingOn(s, installed) >= before + moving; });
  }
  return previous;
}

}  // namespace vantorix::platform
