#pragma once

namespace vantorix {

// The kit's process-wide state as a whole: the facade's screens and timer,
// the token and admission callback, the event streams, the settings made in
// code, the main loop's pending work and the app's screens and touches.
class ProcessState {
 public:
  // Puts all of it back as a fresh process has it, so that tests run one
  // after another in one process do not see each other. The upload thread,
  // once started, keeps running. Main thread only.
  static void resetForTesting();
};

}  // namespace vantorix
