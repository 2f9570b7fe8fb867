#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantorix {

class EventStream;

// The background uploads of the event files: one process-wide thread that
// every 30 seconds (on the Clock) sends each file whose updated flag is set,
// whole, with an HTTP PUT to its address. It is started by the first
// initialisation that configures a stream and is never stopped (only a
// reset between tests ends it).
class UploadWorker {
 public:
  // How an upload ended. On success `stream` is the stream whose current file
  // was sent (else null) and `writes` that stream's write count when the body
  // was taken, so a write that landed meanwhile keeps its flag.
  using Completion = std::function<void(bool ok, EventStream* stream, std::uint64_t writes)>;

  // The same with the answer's status code (0 when none came).
  struct Outcome {
    bool ok = false;
    long status = 0;
    EventStream* stream = nullptr;
    std::uint64_t writes = 0;
  };
  using OutcomeCompletion = std::function<void(const Outcome&)>;

  // Starts the thread unless it runs already or no address is configured.
  static void start();
  // The thread's body: an upload pass, then 30 seconds' sleep, for ever.
  [[noreturn]] static void run();
  // One pass: starts the uploads of the changed files without waiting for them.
  static void pass();
  // Sends now each stream whose file has writes not yet uploaded, like a pass
  // (one upload per address at a time: one already running is waited for and
  // the stream sent again if it still has writes), and waits up to `timeout`
  // on the Clock for those uploads. True when every stream that needed a send
  // got its 200, also when none did. Any thread; it blocks the caller.
  static bool flush(std::chrono::milliseconds timeout);

  // Sends the file of that name in the documents directory, as long as it is
  // when the upload starts, to `url` exactly as given. Only http and https are
  // used, and a redirect is not followed: a presigned address is exact. A transport error is retried once, one second later (retries counts
  // the attempts so far); only status 200 is success. Returns at once unless
  // it fails before a request; the completion then runs on the caller's
  // thread, else on a network thread; exactly once either way. An empty
  // completion is allowed.
  static void upload(std::string file, std::string url, std::int32_t retries, Completion completion);
  static void send(std::string file, std::string url, std::int32_t retries,
                   OutcomeCompletion completion);

  // At most one upload per address at a time: claimAddress takes the address
  // when it is free (false when it is not), waitForAddress until it is free,
  // and releaseAddress gives it back once the upload has ended.
  static bool claimAddress(const std::string& url);
  static void waitForAddress(const std::string& url);
  static void releaseAddress(const std::string& url);

  // Passes run so far, and the uploads started by passes that have ended:
  // how a test knows the worker is back asleep or an outcome has been taken.
  static std::uint64_t completedPasses();
  static std::uint64_t finishedUploads();

  // Waits until every request sent has ended, its retries included, so that
  // none logs or clears a flag in a later test. Main thread only.
  static void waitForUploadsForTesting();
  // Asks the thread start() made, if it runs, to end once its sleep is over
  // (true when it runs); waitUntilRetiredForTesting then waits for that, and
  // the next start() makes a new thread. Main thread only.
  static bool askToRetireForTesting();
  static void waitUntilRetiredForTesting();

  // The address as the log shows it: without user name, password, query or
  // fragment (a presigned query is a credential), "?…" standing for a query.
  static std::string addressForLog(std::string_view url);
};

}  // namespace vantorix
