#pragma once

#include <chrono>
#include <functional>

#include "platform/runtime/run_loop.h"

namespace vantorix::test {

// Runs the main loop until `condition` holds; false once `bound` has passed
// without it.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  return platform::RunLoop::main().runUntil(condition, bound);
}

// The same on `loop`: a kit of the test's own has a main loop of its own.
inline bool eventually(platform::RunLoop& loop, const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  return loop.runUntil(condition, bound);
}

}  // namespace vantorix::test
