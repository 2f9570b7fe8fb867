#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "platform/platform.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_directory.h"

namespace vantorix::test {

// A kit of the test's own, as a fresh process has it: its own platform on a
// manual clock, its own documents folder and log (captured), and a transport
// (real HTTP unless one is handed in). Nothing of the process's is touched,
// so tests need no reset between them. Main thread only.
class TestKit {
 public:
  struct Options {
    platform::HttpTransport* transport = nullptr;  // the process's HTTP when absent
    platform::FileSystem* files = nullptr;         // the real file system when absent
  };

  TestKit();
  explicit TestKit(Options options);
  TestKit(const TestKit&) = delete;
  TestKit& operator=(const TestKit&) = delete;
  // Settles the kit first: its end waits for its requests.
  ~TestKit();

  ManualClock& clock() { return _clock; }
  platform::Platform& platform() { return _platform; }
  Facade& facade() { return _facade; }
  VantorixSDK& sdk() { return _facade.sdk(); }
  const KitVariables& variables() const { return _facade.variables(); }
  LogCapture& log() { return _log; }

  // The kit's documents folder, and a file in it.
  std::string documents() const { return _documents.path().string(); }
  std::string file(const std::string& name) const { return (_documents / name).string(); }

  // Moves the kit's clock on, a second at a time, until its deliveries and
  // uploads have ended: a retry pause under way waits on that clock.
  void settle();

  // Runs the kit's main loop until `condition` holds; false once `bound` of
  // real time has passed without it.
  bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return _platform.runLoop().runUntil(condition, bound);
  }

 private:
  ManualClock _clock;
  TempDirectory _documents{"vantorix-docs"};
  platform::Platform _platform;
  LogCapture _log{_platform.log()};
  Facade _facade;
};

}  // namespace vantorix::test
