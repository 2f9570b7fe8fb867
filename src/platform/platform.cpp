#include "platform/platform.h"

#include "platform/runtime/no_destructor.h"

namespace vantorix::platform {

Platform& Platform::process() {
  static NoDestructor<Platform> platform;
  return *platform;
}

Platform::Platform() : Platform(Parts{}) {}

Platform::Platform(Parts parts)
    : _clock(parts.clock ? std::move(parts.clock) : ClockSource([this]() -> Clock& { return _systemClock; })),
      _documents(parts.files ? *parts.files : _realFiles, _log),
      _bundle(_log),
      _runLoop([this]() -> Clock& { return clock(); }),
      _random(parts.random ? std::move(parts.random) : RandomSource::system()) {}

Clock& Platform::clock() const {
  Clock* installed = _installedClock.load(std::memory_order_acquire);
  return installed ? *installed : _clock();
}

std::shared_ptr<Clock> Platform::installClockForTesting(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(_keptClocksMutex);
  std::shared_ptr<Clock> previous;
  for (const auto& kept : _keptClocks) {
    if (kept.get() == _installedClock.load()) previous = kept;
  }
  if (clock) _keptClocks.push_back(clock);
  _installedClock.store(clock.get(), std::memory_order_release);
  return previous;
}

}  // namespace vantorix::platform
