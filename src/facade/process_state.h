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

  // Ends the kit's own threads, the upload thread and the outbox's delivery
  // thread, once the uploads and deliveries under way have ended, then puts
  // the state back as resetForTesting does, the exported variables at their
  // initial values. Network threads that sit idle end by themselves. For the
  // C interface's shutdown; main thread only.
  static void shutDown();
};

}  // namespace vantorix
