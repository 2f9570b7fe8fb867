#include "platform/platform.h"

#include "platform/runtime/no_destructor.h"

namespace vantorix::platform {

Platform& Platform::process() {
  static NoDestructor<Platform> platform;
  return *platform;
}

Platform::Platform() : Platform(Parts{}) {}

Platform::Platform(Parts parts)
    : _clock(std::move(parts.clock)),
      _documents(parts.files ? *parts.files : _realFiles, _log),
      _bundle(_log),
      _runLoop(_clock),
      _random(RandomSource::system()) {}

std::shared_ptr<RandomSource> Platform::randomSource() const {
  std::lock_guard lock(_randomMutex);
  return _random;
}

void Platform::setRandomSource(std::shared_ptr<RandomSource> source) {
  std::lock_guard lock(_randomMutex);
  _random = source ? std::move(source) : RandomSource::system();
}

}  // namespace vantorix::platform
