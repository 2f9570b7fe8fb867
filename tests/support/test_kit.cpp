#include "support/test_kit.h"

namespace vantorix::test {

TestKit::TestKit() : TestKit(Options{}) {}

TestKit::TestKit(Options options)
    : _platform({.clock = [this]() -> platform::Clock& { return _clock; }, .files = options.files}),
      _facade({.platform = _platform,
               .transport = options.transport ? *options.transport : platform::HttpSession::shared()}) {
  _clock.drive(_platform.runLoop());
  _platform.documents().setDirectory(documents());
}

}  // namespace vantorix::test
