#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace vantorix {

class EventStream;
class Outbox;

namespace platform {
class HttpTransport;
class Platform;
}  // namespace platform

// The background uploads of the event files: one thread that every 30
// seconds (on the clock) sends each file whose updated flag is set, whole,
// with an HTTP PUT to its address. A receiver that answers a PUT's 200 with
// "Upload-Offset" (the bytes it now holds) takes appends: from then on the
// file's uploads to it are PATCHes of only the bytes after that offset,
// answered 200 or 204 with the new offset. Each kit owns one worker and
// starts its thread at the first initialisation that configures a stream;
// the thread runs until stop() (the C interface's shutdown, or the
// destructor of a kit a test made) ends it.
//
// Completions of its uploads run on the transport's threads and use the
// worker: its destructor waits for every request sent. The process's kit is
// never destroyed, as uploads may complete while the process exits.
class UploadWorker {
 public:
  // Sends the files of the two streams, telling `outbox` what it sends.
  // `started` says whether the thread runs (the process's worker is handed
  // the exported _startedEventThread, bound by reference).
  // Waits go by `platform`'s clock, files through its documents folder.
  UploadWorker(platform::Platform& platform, platform::HttpTransport& transport, std::atomic<bool>& started,
               Outbox& outbox, EventStream& game, EventStream& input);
  UploadWorker(const UploadWorker&) = delete;
  UploadWorker& operator=(const UploadWorker&) = delete;
  // Ends the thread and waits for the requests sent, as stop() does.
  ~UploadWorker();

  // How an upload ended, with the answer's status code (0 when none came).
  // On success `stream` is the stream whose current file was sent (else null)
  // and `writes` that stream's write count when the body was taken, so a
  // write that landed meanwhile keeps its flag; `length` is the bytes the
  // receiver now holds (the file's length when its body was taken).
  struct Outcome {
    bool ok = false;
    long status = 0;
    EventStream* stream = nullptr;
    std::uint64_t writes = 0;
    std::uint64_t length = 0;
  };
  using OutcomeCompletion = std::function<void(const Outcome&)>;

  // Starts the thread unless it runs already or no address is configured.
  void start();
  // Ends the thread start() made, if it runs, without waiting out its sleep
  // and without another pass, then waits until every request sent has ended
  // (each ends by the HTTP session's deadline). The next start() makes a new
  // thread. Main thread only.
  void stop();
  // One repetition of the thread's body: an upload pass, then 30 seconds'
  // sleep on the clock, cut short by stop(). False when stop() asks the
  // thread to end.
  bool passThenSleep();
  // One pass: starts the uploads of the changed files without waiting for them.
  void pass();
  // Sends now each stream whose file has writes not yet uploaded, like a pass
  // (one upload per address at a time: one already running is waited for and
  // the stream sent again if it still has writes), and waits up to `timeout`
  // on the clock for those uploads. True when every stream that needed a send
  // got its 200, also when none did. Any thread; it blocks the caller.
  bool flush(std::chrono::milliseconds timeout);

  // Sends the file of that name in the documents directory, as long as it is
  // when the upload starts, to `url` exactly as given: only a regular file,
  // not one reached through a link, that begins with an event file's header.
  // Only http and https are used, and a redirect is not followed: a
  // presigned address is exact. A transport error is retried once, one
  // second later (retries counts the attempts so far); only status 200 is
  // success. A transport error's line is followed by one saying why.
  //
  // When the outbox keeps an offset for the file at that address (and the
  // file is at least that long), only the bytes after it go, as an append:
  // a 200 or 204 giving the new offset is success; a 409 giving an offset no
  // further than the file's end sends the rest from there at once (once),
  // any other 409 the whole file with a PUT. Returns
  // at once unless it fails before a request; the completion then runs on the
  // caller's thread, else on a network thread; exactly once either way. An
  // empty completion is allowed.
  void send(std::string file, std::string url, std::int32_t retries, OutcomeCompletion completion);

  // At most one upload per address at a time: claimAddress takes the address
  // when it is free (false when it is not), waitForAddress until it is free,
  // and releaseAddress gives it back once the upload has ended.
  bool claimAddress(const std::string& url);
  void waitForAddress(const std::string& url);
  void releaseAddress(const std::string& url);

  // The address as the log shows it: without user name, password, query or
  // fragment (a presigned query is a credential), "?…" standing for a query.
  static std::string addressForLog(std::string_view url);

  // --- For tests ---
  // Passes run so far, and the uploads started by passes that have ended:
  // how a test knows the worker is back asleep or an outcome has been taken.
  std::uint64_t completedPassesForTesting() const { return _passesRun.load(); }
  std::uint64_t finishedUploadsForTesting() const { return _uploadsFinished.load(); }
  // Waits, up to `timeout` in real time, until that many passes have run or
  // that many uploads started by passes have ended. False when it gave up.
  bool waitForPassesForTesting(std::uint64_t passes, std::chrono::milliseconds timeout);
  bool waitForFinishedUploadsForTesting(std::uint64_t uploads, std::chrono::milliseconds timeout);
  // Waits until every request sent has ended, its retries included, so that
  // none logs or clears a flag in a later test. Main thread only.
  void waitForUploadsForTesting();

 private:
  bool sendStream(EventStream* stream, const std::string& url, std::function<void(bool)> then);
  // Gives the address back without counting an upload as ended.
  void freeAddress(const std::string& url);
  // One request of send(): from the offset the outbox keeps, from the one a
  // 409 named, or whole.
  enum class Start { Kept, Named, Whole };
  void attempt(std::string file, std::string url, std::int32_t retries, Start start, std::uint64_t named,
               OutcomeCompletion completion);
  void uploadEnded();

  platform::Platform& _platform;
  platform::HttpTransport& _transport;
  std::atomic<bool>& _started;
  Outbox& _outbox;
  EventStream& _game;
  EventStream& _input;

  std::mutex _startMutex;
  std::thread _thread;
  std::atomic<std::uint64_t> _passesRun{0};
  std::atomic<std::uint64_t> _uploadsFinished{0};

  // Told whenever an upload ends or gives its address back, for flushes and
  // deliveries waiting on it; `_busy` holds the addresses with an upload
  // under way.
  std::mutex _endedMutex;
  std::condition_variable _endedCondition;
  std::uint64_t _endedCount = 0;
  std::set<std::string> _busy;
  // Requests sent and not yet ended, a pending retry included.
  std::size_t _inFlight = 0;

  // stop() asks the thread to end, cutting its sleep short.
  // Ends the thread's sleep between passes.
  std::mutex _stopMutex;
  std::condition_variable _stopCondition;
  std::atomic<bool> _stopAsked{false};
};

}  // namespace vantorix
