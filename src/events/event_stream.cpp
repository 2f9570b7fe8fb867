#include "events/event_stream.h"

#include <chrono>
#include <utility>

#include "events/event_encoding.h"
#include "events/outbox.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"
#include "platform/runtime/uuid.h"

namespace vantorix {

using platform::FileSystem;
using platform::Log;

EventStream::EventStream(platform::Platform& platform, Outbox& outbox, std::string_view kind,
                         SharedValue<OptionalText>& url, SharedValue<OptionalText>& filename,
                         std::atomic<bool>& firstWrite, std::atomic<bool>& updated,
                         std::atomic<std::int64_t>& recordingStart, std::string_view header,
                         std::string notConfiguredLine)
    : _platform(platform),
      _outbox(outbox),
      _url(url),
      _filename(filename),
      _firstWrite(firstWrite),
      _updated(updated),
      _recordingStart(recordingStart),
      _kind(kind),
      _header(header),
      _notConfiguredLine(std::move(notConfiguredLine)) {}

std::vector<Outbox::Delivery> EventStream::configure(EventStream& game, EventStream& input,
                                                     OptionalText gameEventUrl, OptionalText inputEventUrl,
                                                     std::int64_t recordingStart) {
  std::vector<Outbox::Delivery> handovers;
  std::scoped_lock lock(game._mutex, input._mutex);
  game.configureLocked(gameEventUrl, handovers);
  input.configureLocked(inputEventUrl, handovers);
  game._recordingStart.store(recordingStart);
  input._recordingStart.store(recordingStart);
  return handovers;
}

void EventStream::configureLocked(const OptionalText& url, std::vector<Outbox::Delivery>& handovers) {
  const OptionalText previousUrl = _url.get();
  _url.set(url);
  const bool hadUrl = _hasUrl;
  _hasUrl = url && !url->empty();
  if (_hasUrl) {
    // The file being replaced still holds writes its receiver has not had.
    if (_updated.load() && hadUrl && !_currentFilename.empty()) {
      handovers.push_back({_currentFilename, *previousUrl});
    }
    // The new file has nothing to send until its first write.
    _updated.store(false);
    _currentFilename = platform::Uuid::generate() + ".evt";
    _pathVersion.reset();
    newPathLocked();
    _filename.set(_currentFilename);
    _outbox.claim(_currentFilename);
    _outboxUnsent = false;
    // A newly named file does not exist yet: its first write makes it.
    _firstWrite.store(true);
  }
  _configured.store(_hasUrl && !_currentFilename.empty());
}

bool EventStream::isConfigured() const {
  return _configured.load(std::memory_order_acquire) &&
         _recordingStart.load(std::memory_order_acquire) >= 0;
}

void EventStream::OpenedFile::close() {
  if (fd >= 0) files->close(fd);
  fd = -1;
}

namespace {

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

}  // namespace

std::unique_lock<std::mutex> EventStream::lockBriefly() const {
  std::unique_lock lock(_mutex, std::defer_lock);
  for (int tries = 0; tries < 2000; ++tries) {
    if (lock.try_lock()) return lock;
    // Trying again at once would keep taking the lock's cache line from the
    // thread about to let it go.
    for (int i = 0; i < 8; ++i) spinPause();
  }
  lock.lock();
  return lock;
}

void EventStream::newPathLocked() {
  // Numbered across the process, so that a path a thread kept for one stream
  // is never taken for another's.
  static std::atomic<std::uint64_t> lastGeneration{0};
  _pathGeneration = lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
  _openablePath.store(0, std::memory_order_release);
}

EventStream::OpenedFile EventStream::openCurrentFile() {
  // Each thread keeps the path of the file it last wrote for each stream, so
  // that a write to the same file takes the lock only once.
  struct Kept {
    const EventStream* stream = nullptr;
    std::uint64_t generation = 0;
    std::string path;
  };
  thread_local Kept kept[2];
  OpenedFile opened;
  const std::uint64_t openable = _openablePath.load(std::memory_order_acquire);
  if (openable == 0) return opened;  // the write finds the file under the lock
  Kept* mine = kept[0].generation == openable ? &kept[0] : kept[1].generation == openable ? &kept[1] : nullptr;
  if (!mine) {
    mine = kept[1].stream == this || (kept[0].stream != this && kept[0].stream) ? &kept[1] : &kept[0];
    std::unique_lock lock = lockBriefly();
    if (_openablePath.load() != openable) return opened;
    *mine = {this, openable, _path};
  }
  opened.file = openable;
  opened.files = &_platform.documents().files();
  opened.fd = opened.files->openForAppend(mine->path);
  return opened;
}

EventStream::WriteOutcome EventStream::writeLocked(std::string_view bytes, const OpenedFile& opened) {
  // The version is read before the directory, so that a change made meanwhile
  // makes the path again at the next write.
  const std::uint64_t version = _platform.documents().version();
  if (_pathVersion != version) {
    _path = _platform.documents().path(_currentFilename);
    _pathVersion = version;
    newPathLocked();
  }
  if (_path.empty()) {
    // No documents directory (the log has said so once): nothing is recorded,
    // and the next write asks again.
    _pathVersion.reset();
    return WriteOutcome::NoDirectory;
  }
  if (_firstWrite.load()) {
    // Appending only to a file made whole here keeps the header in front of
    // every line; a failed creation is tried again by the next write.
    if (!_platform.documents().files().createFile(_path, _header)) {
      // The next write asks for the directory again, which makes it when it
      // can be made by then.
      _pathVersion.reset();
      return WriteOutcome::Failed;
    }
    _firstWrite.store(false);
  }
  // Marked before the write, so whatever reaches the file is always known to
  // be owed to its receiver, even after a crash that follows the write.
  if (!_outboxUnsent) {
    _outboxUnsent = _outbox.markUnsent(_currentFilename, _kind,
                                       _url.get().value_or(""));
  }
  // Only the write is ordered under the lock, so that the size an upload
  // takes here never holds part of a write that is then cut back.
  FileSystem& files = _platform.documents().files();
  const bool written = opened.fd >= 0 && opened.file == _pathGeneration ? files.appendTo(opened.fd, bytes)
                                                                          : files.append(_path, bytes);
  if (!written) {
    _pathVersion.reset();
    return WriteOutcome::Failed;
  }
  ++_writes;
  // The file exists at a known path: the next writes may open it before
  // they take the lock.
  if (_pathVersion) _openablePath.store(_pathGeneration, std::memory_order_release);
  // Release is enough: a reader that sees the flag set sees the write, and
  // the flag is cleared under the lock only.
  _updated.store(true, std::memory_order_release);
  return WriteOutcome::Written;
}

std::string EventStream::noteWriteLocked(WriteOutcome outcome) {
  if (outcome == WriteOutcome::NoDirectory) return {};
  if (outcome == WriteOutcome::Written) {
    if (!_failures) return {};
    const std::uint64_t total = _failures->total;
    _failures.reset();
    return "SDK > Writing to file " + _path + " works again after " + std::to_string(total) +
           (total == 1 ? " failed write" : " failed writes");
  }
  const auto now = _platform.clock().now();
  // Another file (a new recording, another documents folder) starts a run of its own.
  if (!_failures || _failures->path != _path) {
    _failures = FailureRun{_path, now, 0, 1};
    return "SDK > Failed to open file " + _path;
  }
  ++_failures->total;
  ++_failures->sinceLastLine;
  if (now - _failures->lastLine < std::chrono::seconds(1)) return {};
  const std::uint64_t since = std::exchange(_failures->sinceLastLine, 0);
  _failures->lastLine = now;
  return "SDK > Failed to open file " + _path + " again: " + std::to_string(since) + (since == 1 ? " more write" : " more writes") +
         " failed since the last line";
}

void EventStream::log(const std::string& line) { _platform.log().write(line); }

EventStream::Snapshot EventStream::snapshot(EventStream& game, EventStream& input, const std::string& file) {
  Snapshot result;
  platform::Documents& documents = game._platform.documents();
  result.path = documents.path(file);
  for (EventStream* stream : {&game, &input}) {
    std::lock_guard lock(stream->_mutex);
    if (stream->_currentFilename != file) continue;
    result.length = documents.files().size(result.path);
    result.stream = stream;
    result.writes = stream->_writes;
    return result;
  }
  result.length = documents.files().size(result.path);
  return result;
}

void EventStream::endRecording(EventStream& game, EventStream& input) {
  std::scoped_lock lock(game._mutex, input._mutex);
  for (EventStream* stream : {&game, &input}) {
    stream->_url.set(std::nullopt);
    stream->_filename.set(std::nullopt);
    stream->_firstWrite.store(true);
    stream->_updated.store(false);
    stream->_hasUrl = false;
    stream->_currentFilename.clear();
    stream->_pathVersion.reset();
    stream->newPathLocked();
    stream->_configured.store(false);
    stream->_writes = 0;
    stream->_failures.reset();
    stream->_recordingStart.store(-1);
  }
}

void EventStream::markUploaded(std::uint64_t writesAtSnapshot) {
  std::lock_guard lock(_mutex);
  if (_writes != writesAtSnapshot) return;
  _updated.store(false);
  if (_outboxUnsent) {
    _outbox.markSent(_currentFilename);
    _outboxUnsent = false;
  }
}

}  // namespace vantorix
