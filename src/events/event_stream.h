#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/event_encoding.h"
#include "events/outbox.h"
#include "platform/platform.h"
#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

// One recording stream, game events or input events: its address and file as
// the exported variables show them, and the lock that keeps its writes and an
// upload's look at its file apart. Appends happen whole under the lock, so a
// line or record is never torn or interleaved, and the size an upload takes
// under the same lock is always a whole number of them.
//
// Each kit owns its two streams, bound by reference to where it keeps its
// state (for the process's kit, the exported variables). Every member is safe
// to call from any thread.
class EventStream {
 public:
  // `kind` is "game" or "input", as `outbox` names it. Both streams of a
  // recording share `recordingStart`.
  EventStream(platform::Platform& platform, Outbox& outbox, std::string_view kind, SharedValue<OptionalText>& url,
              SharedValue<OptionalText>& filename, std::atomic<bool>& firstWrite, std::atomic<bool>& updated,
              std::atomic<std::int64_t>& recordingStart, std::string_view header, std::string notConfiguredLine);
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Takes the streams' addresses and the recording start at once (both
  // streams' locks held), so a writer sees either the old recording or the new
  // one. A non-empty address names a fresh file, which the stream's next write
  // creates with its header; an empty or absent one leaves the stream
  // unconfigured and keeps its file name.
  //
  // Returns the files that a fresh name leaves behind with writes not yet
  // uploaded, with the address they were recorded for, so that they can be
  // sent one last time instead of being lost.
  static std::vector<Outbox::Delivery> configure(EventStream& game, EventStream& input, OptionalText gameEventUrl,
                                                 OptionalText inputEventUrl, std::int64_t recordingStart);

  // An address, a file name and a recording start are set. Lock-free.
  bool isConfigured() const;

  // Appends the bytes `build(time)` returns for the event time (milliseconds
  // of `now` since the recording start), creating the file with its header
  // first when it has been named anew. `build` runs under the stream's lock
  // and returns a std::string_view that stays valid until append returns.
  // Sets the updated flag on success. Logs the stream's "not configured" line
  // or the open failure.
  //
  // A run of failed writes (a full or read-only folder fails every event)
  // logs its first failure as it is, then at most one line a second counting
  // the failures since, and one line when a write succeeds again.
  //
  // The file is opened and closed outside the lock, so that writers on
  // several threads wait for each other only while one of them writes.
  template <typename Build>
  void append(std::int64_t nowMilliseconds, const Build& build) {
    OpenedFile opened = openCurrentFile();
    std::unique_lock lock = lockBriefly();
    const std::int64_t start = _recordingStart.load();
    const std::string line =
        _hasUrl && !_currentFilename.empty() && start >= 0
            ? noteWriteLocked(writeLocked(build(EventEncoding::eventTime(nowMilliseconds, start)), opened))
            : _notConfiguredLine;
    lock.unlock();
    opened.close();
    if (!line.empty()) log(line);
  }

  // What an upload sends: the file's full path and, when it can be read, its
  // length now and the stream's write count at that moment.
  struct Snapshot {
    std::string path;
    std::optional<std::uint64_t> length;
    // Only when the file is a stream's current file.
    EventStream* stream = nullptr;
    std::uint64_t writes = 0;
  };
  // Looks at the file of that name, under the lock of the stream (of the
  // two) it belongs to.
  static Snapshot snapshot(EventStream& game, EventStream& input, const std::string& file);

  // Clears the updated flag after a successful upload, unless something was
  // written after that upload's snapshot (that write's data is not on the
  // receiver yet).
  void markUploaded(std::uint64_t writesAtSnapshot);

  // The stream's address now (the worker reads it anew every pass).
  OptionalText url() const { return _url.get(); }
  OptionalText filename() const { return _filename.get(); }
  bool hasUpdates() const { return _updated.load(); }

  // Ends the recording: both streams unconfigured, without addresses, files
  // or a recording start, their flags as at start.
  static void endRecording(EventStream& game, EventStream& input);

 private:
  static constexpr std::size_t kCacheLine = 64;

  platform::Platform& _platform;

  void configureLocked(const OptionalText& url, std::vector<Outbox::Delivery>& handovers);
  // The current file, opened for appending outside the lock, and which file
  // that was: a write under the lock uses it only while it is still the
  // current one. Closed by close() or when it goes.
  struct OpenedFile {
    platform::FileSystem* files = nullptr;  // the one that opened fd
    int fd = -1;
    std::uint64_t file = 0;
    OpenedFile() = default;
    OpenedFile(OpenedFile&& other) noexcept
        : files(other.files), fd(std::exchange(other.fd, -1)), file(other.file) {}
    OpenedFile& operator=(OpenedFile&&) = delete;
    ~OpenedFile() { close(); }
    void close();
  };
  // The stream's lock, waited for by trying it for a while before sleeping:
  // it is held only for one write, shorter than a sleeping thread takes to
  // wake.
  std::unique_lock<std::mutex> lockBriefly() const;
  // A new file or path: files opened for the old one are not written.
  void newPathLocked();
  // Opens the current file when a write could go to it at once (it exists
  // and its path is known); else none, and the write opens it under the lock.
  OpenedFile openCurrentFile();
  // Appends `bytes` whole to the current file, through `opened` when that is it.
  enum class WriteOutcome { Written, Failed, NoDirectory };
  WriteOutcome writeLocked(std::string_view bytes, const OpenedFile& opened);
  // The log line a write's outcome calls for in the run of failures, if any.
  // Without a documents directory nothing is said: that was logged once.
  std::string noteWriteLocked(WriteOutcome outcome);
  void log(const std::string& line);

  Outbox& _outbox;
  // The exported variables of this stream.
  SharedValue<OptionalText>& _url;
  SharedValue<OptionalText>& _filename;
  std::atomic<bool>& _firstWrite;
  std::atomic<bool>& _updated;
  std::atomic<std::int64_t>& _recordingStart;

  const std::string_view _kind;
  const std::string_view _header;
  const std::string _notConfiguredLine;

  // On a cache line of its own: writers waiting for it try it again and
  // again, which would take the line of what the holder works on from it.
  alignas(kCacheLine) mutable std::mutex _mutex;
  // Copies of the exported address and name, read under _mutex without
  // copying the holders' strings.
  alignas(kCacheLine) bool _hasUrl = false;
  std::string _currentFilename;
  // The current file's full path, and the documents directory's version it
  // was made for (none: made again at the next write).
  std::string _path;
  std::optional<std::uint64_t> _pathVersion;
  // Names each file and path _path has held (never twice in the process), so
  // that a file opened before a new one was named is told apart.
  std::uint64_t _pathGeneration = 0;
  std::uint64_t _writes = 0;
  // The current file's outbox entry says it has writes not yet delivered.
  bool _outboxUnsent = false;
  // The run of failed writes under way, if any: the file it is about, when
  // its last line was logged, the failures since that line and in all.
  struct FailureRun {
    std::string path;
    platform::Clock::TimePoint lastLine;
    std::uint64_t sinceLastLine = 0;
    std::uint64_t total = 0;
  };
  std::optional<FailureRun> _failures;

  // Read by every writer without the lock, and seldom written: away from
  // what each write changes. The generation of _path that writers may open
  // without the lock (the file exists and was written through that path),
  // or 0.
  alignas(kCacheLine) std::atomic<std::uint64_t> _openablePath{0};
  std::atomic<bool> _configured{false};
};

}  // namespace vantorix
