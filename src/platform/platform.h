#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime/bundle.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/documents.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/system_clock.h"
#include "platform/ui/application.h"

namespace vantorix::platform {

// What a kit runs on: its log, the documents folder, the app's settings, the
// main thread's loop, the notification centre, the app with its screen and
// the random source, all going by one clock. The process has one, behind
// process(), and the static accessors (RunLoop::main() and the others) are
// its objects; a kit a test makes gets a platform of its own.
class Platform {
 public:
  using ClockSource = RunLoop::ClockSource;

  struct Parts {
    // Named at each use; the platform's own system clock when absent.
    ClockSource clock;
    // The one the documents go through; the real file system when absent.
    FileSystem* files = nullptr;
    // The operating system's when absent.
    std::shared_ptr<RandomSource> random;
  };

  // Never destroyed: other threads may post, log and write while the process
  // exits.
  static Platform& process();

  Platform();
  explicit Platform(Parts parts);
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The clock a test installed, else the one named by the source given.
  Clock& clock() const;
  Log& log() { return _log; }
  Documents& documents() { return _documents; }
  Bundle& bundle() { return _bundle; }
  RunLoop& runLoop() { return _runLoop; }
  NotificationCenter& notificationCenter() { return _notificationCenter; }
  Application& application() { return _application; }

  // Any thread; the caller's reference keeps the source alive.
  std::shared_ptr<RandomSource> randomSource() const { return _random; }

  // --- For tests ---
  // Puts `clock` in force here (null: the one given again) and returns the
  // one it replaces. Each is kept for the platform's life: threads may still
  // wait on one when it is replaced.
  std::shared_ptr<Clock> installClockForTesting(std::shared_ptr<Clock> clock);

 private:
  SystemClock _systemClock;
  const ClockSource _clock;
  std::atomic<Clock*> _installedClock{nullptr};
  std::mutex _keptClocksMutex;
  std::vector<std::shared_ptr<Clock>> _keptClocks;
  Log _log;
  FileSystem _realFiles;
  Documents _documents;
  Bundle _bundle;
  RunLoop _runLoop;
  NotificationCenter _notificationCenter;
  Application _application;
  const std::shared_ptr<RandomSource> _random;
};

}  // namespace vantorix::platform
