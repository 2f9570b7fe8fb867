#include "events/upload_worker.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "events/event_encoding.h"
#include "events/event_stream.h"
#include "events/outbox.h"
#include "platform/net/http_transport.h"
#include "platform/net/url.h"
#include "platform/platform.h"

namespace vantorix {

using platform::Clock;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::Log;
using platform::Url;

namespace {

constexpr auto passInterval = std::chrono::seconds(30);
constexpr auto retryPause = std::chrono::seconds(1);
constexpr std::int32_t maximumAttempts = 2;

bool hasText(const OptionalText& text) { return text && !text->empty(); }

// What a request is called in its lines: a whole file's PUT is an upload,
// a PATCH an append.
struct RequestKind {
  const char* verb;
  const char* noun;
};
constexpr RequestKind wholeUpload{"upload", "Upload"};
constexpr RequestKind append{"append", "Append"};

// The line of the failure as it always reads, then why on one of its own.
void logFailure(Log& log, RequestKind kind, const std::string& file, const std::string& shownUrl,
                const std::string& reason) {
  log.write(std::string("SDK > Failed to ") + kind.verb + " " + file + " to " + shownUrl);
  log.write(std::string("SDK > ") + kind.noun + " of " + file + " failed: " + reason);
}

void logStatus(Log& log, RequestKind kind, long status, const std::string& file, const std::string& shownUrl) {
  log.write("SDK > Failed with code " + std::to_string(status) + " to " + kind.verb + " " + file + " to " +
             shownUrl);
}

// The receiver's "Upload-Offset": the bytes of the file it holds. Only plain
// decimal digits count; anything else is as good as none.
std::optional<std::uint64_t> offsetIn(const HttpResponse& response) {
  const std::optional<std::string> value = response.header("Upload-Offset");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t offset = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, offset);
  if (error != std::errc() || stop != end) return std::nullopt;
  return offset;
}

// The file at `path` opened for sending its first `length` bytes, when it is
// a regular file (not reached through a link) that begins with an event
// file's header and holds at least that much.
std::shared_ptr<std::FILE> openEventFile(platform::FileSystem& files, const std::string& path, std::uint64_t length) {
  std::shared_ptr<std::FILE> file = files.openRegularFile(path);
  if (!file) return nullptr;
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || static_cast<std::uint64_t>(info.st_size) < length) {
    return nullptr;
  }
  std::array<char, EventEncoding::gameEventHeader.size()> start{};
  const std::string_view read(start.data(), std::fread(start.data(), 1, start.size(), file.get()));
  for (std::string_view header : {EventEncoding::gameEventHeader, EventEncoding::inputEventHeader}) {
    if (read.starts_with(header) && length >= header.size()) return file;
  }
  return nullptr;
}

}  // namespace

UploadWorker::UploadWorker(platform::Platform& platform, platform::HttpTransport& transport, std::atomic<bool>& started,
                           Outbox& outbox, EventStream& game, EventStream& input)
    : _platform(platform), _transport(transport), _started(started), _outbox(outbox), _game(game), _input(input) {}

UploadWorker::~UploadWorker() { stop(); }

void UploadWorker::start() {
  std::lock_guard lock(_startMutex);
  if (_started.load()) return;
  if (!hasText(_game.url()) && !hasText(_input.url())) return;
  try {
    _thread = std::thread([this] {
      while (passThenSleep()) {
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the next initialisation tries again.
    _platform.log().write("SDK > Failed to start the upload thread");
    return;
  }
  _started.store(true);
}

bool UploadWorker::passThenSleep() {
  pass();
  {
    std::lock_guard lock(_endedMutex);
    _passesRun.fetch_add(1);
    _endedCondition.notify_all();
  }
  Clock& clock = _platform.clock();
  std::unique_lock lock(_stopMutex);
  clock.waitUntil(lock, _stopCondition, clock.now() + passInterval, [this] { return _stopAsked.load(); });
  return !_stopAsked.load();
}

bool UploadWorker::claimAddress(const std::string& url) {
  std::lock_guard lock(_endedMutex);
  return _busy.insert(url).second;
}

void UploadWorker::releaseAddress(const std::string& url) {
  freeAddress(url);
  uploadEnded();
}

void UploadWorker::freeAddress(const std::string& url) {
  {
    std::lock_guard lock(_endedMutex);
    _busy.erase(url);
  }
  _endedCondition.notify_all();
}

void UploadWorker::waitForAddress(const std::string& url) {
  std::unique_lock lock(_endedMutex);
  _endedCondition.wait(lock, [&] { return _busy.insert(url).second; });
}

void UploadWorker::uploadEnded() {
  {
    std::lock_guard lock(_endedMutex);
    ++_endedCount;
  }
  _endedCondition.notify_all();
}

// Starts the upload of a stream's current file unless its address is busy;
// `then` gets the outcome once the address is free again.
//
// One upload per address at a time. Two at once could reach the receiver in
// the wrong order and leave it holding the older file, after the newer one's
// success had cleared the flag; the next pass sends the file instead. A slow
// receiver holds back only its own address, never a stream's new one.
bool UploadWorker::sendStream(EventStream* stream, const std::string& url, std::function<void(bool)> then) {
  if (!claimAddress(url)) return false;
  std::string file = stream->filename().value_or("");
  _outbox.uploadStarting(file, url);
  send(file, url, 0,
       [this, stream, file, url, then = std::move(then)](const Outcome& outcome) {
         // Told while the address is still held, so that a last delivery of
         // the file waiting for it knows what has arrived.
         if (outcome.ok) _outbox.uploaded(file, url, outcome.length);
         // Free before the flag is cleared, so whoever sees the flag cleared
         // also finds the address ready for its next upload. A flush waiting
         // for this upload hears of it only at its end below, once the flag
         // is cleared, so it does not send these writes again.
         freeAddress(url);
         if (outcome.ok && outcome.stream == stream) stream->markUploaded(outcome.writes);
         if (then) then(outcome.ok);
         uploadEnded();
       });
  return true;
}

void UploadWorker::pass() {
  for (EventStream* stream : {&_game, &_input}) {
    OptionalText url = stream->url();
    if (!hasText(url) || !stream->hasUpdates()) continue;
    sendStream(stream, *url, [this](bool) {
      std::lock_guard lock(_endedMutex);
      _uploadsFinished.fetch_add(1);
      _endedCondition.notify_all();
    });
  }
}

bool UploadWorker::flush(std::chrono::milliseconds timeout) {
  struct Outcome {
    std::atomic<bool> sent{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> ok{false};
  };
  // Shared with the completions, which may run after a flush has given up.
  auto outcomes = std::make_shared<std::array<Outcome, 2>>();
  const std::array<EventStream*, 2> streams{&_game, &_input};
  Clock& clock = _platform.clock();
  const auto deadline = clock.now() + timeout;
  std::unique_lock lock(_endedMutex);
  while (true) {
    // Read before any upload starts, so that one ending at once still counts.
    const std::uint64_t seen = _endedCount;
    bool waiting = false;
    for (std::size_t i = 0; i < streams.size(); ++i) {
      Outcome& outcome = (*outcomes)[i];
      if (outcome.sent.load()) {
        waiting = waiting || !outcome.ended.load();
        continue;
      }
      OptionalText url = streams[i]->url();
      if (!hasText(url) || !streams[i]->hasUpdates()) continue;
      waiting = true;
      // The upload may end (or fail at once) on this thread: not under the lock.
      lock.unlock();
      const bool started = sendStream(streams[i], *url, [outcomes, i](bool ok) {
        (*outcomes)[i].ok.store(ok);
        (*outcomes)[i].ended.store(true);
      });
      if (started) outcome.sent.store(true);
      lock.lock();
    }
    if (!waiting) break;
    // Waits for the next upload to end: ours, or the one that kept a stream busy.
    if (!clock.waitUntil(lock, _endedCondition, deadline, [&] { return _endedCount != seen; })) {
      return false;
    }
  }
  for (const Outcome& outcome : *outcomes) {
    if (outcome.sent.load() && !outcome.ok.load()) return false;
  }
  return true;
}

void UploadWorker::send(std::string file, std::string url, std::int32_t retries,
                        OutcomeCompletion completion) {
  attempt(std::move(file), std::move(url), retries, Start::Kept, 0, std::move(completion));
}

void UploadWorker::attempt(std::string file, std::string url, std::int32_t retries, Start start,
                           std::uint64_t named, OutcomeCompletion completion) {
  const auto finish = [&completion](Outcome outcome) {
    if (completion) completion(outcome);
  };
  if (retries >= maximumAttempts) {
    finish({});
    return;
  }
  const std::optional<Url> parsed = Url::parse(url);
  const std::string shown = addressForLog(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    logFailure(_platform.log(), wholeUpload, file, shown, "the address is not an http or https URL");
    finish({});
    return;
  }
  EventStream::Snapshot snapshot = EventStream::snapshot(_game, _input, file);
  // Only an event file itself is ever sent: the documents directory may hold
  // a link or some other file under the name, put there to have it uploaded.
  std::shared_ptr<std::FILE> opened;
  if (snapshot.length) opened = openEventFile(_platform.documents().files(), snapshot.path, *snapshot.length);
  if (!opened) {
    _platform.log().write("SDK > Failed to read from " + snapshot.path);
    finish({});
    return;
  }
  const std::uint64_t length = *snapshot.length;

  // An append sends only what the receiver lacks; without an offset it has
  // given for this file at this address, or with one past the local file's
  // end, the file goes whole.
  std::optional<std::uint64_t> from;
  if (start == Start::Kept) from = _outbox.appendOffset(file, url);
  if (start == Start::Named) from = named;
  if (from && *from > length) from.reset();

  HttpRequest request;
  request.url = url;
  if (from) {
    request.method = "PATCH";
    request.headers = {{"Upload-Offset", std::to_string(*from)},
                       {"Content-Type", "application/offset+octet-stream"}};
  } else {
    request.method = "PUT";
    request.headers = {{"Content-Type", "application/octet-stream"}};
  }
  // The body streams from the file just checked: exactly the whole lines and
  // records that were there when the snapshot was taken, however much is
  // appended meanwhile.
  request.bodyFile = snapshot.path;
  request.bodyFileOffset = from.value_or(0);
  request.bodyFileLength = length - request.bodyFileOffset;
  request.bodyFileHandle = std::move(opened);
  // Only the status and the offset matter; whatever else the receiver says is not kept.
  request.responseBody = HttpRequest::ResponseBody::Drop;

  // Logged before sending so that this line always precedes the outcome's.
  if (from) {
    _platform.log().write("SDK > Appending " + file + " to " + shown + " from byte " + std::to_string(*from));
  } else {
    _platform.log().write("SDK > Uploading " + file + " to " + shown);
  }
  {
    std::lock_guard lock(_endedMutex);
    ++_inFlight;
  }
  _transport.send(std::move(request), [this, file, url, retries, start, named, from, length, shown, snapshot,
                                       completion = std::move(completion)](const HttpResponse& response) {
    // Counted down once the outcome is taken; a retry counts itself before
    // this request stops counting. Told under the lock: the last request's
    // end may let the worker's owner destroy it.
    struct Ended {
      UploadWorker& worker;
      ~Ended() {
        std::lock_guard lock(worker._endedMutex);
        --worker._inFlight;
        worker._endedCondition.notify_all();
      }
    } countedDown{*this};
    if (response.transportError) {
      logFailure(_platform.log(), from ? append : wholeUpload, file, shown, response.error);
      _platform.clock().sleepFor(retryPause);
      attempt(file, url, retries + 1, start, named, completion);
      return;
    }
    const std::optional<std::uint64_t> held = offsetIn(response);
    bool ok = false;
    if (!from) {
      ok = response.statusCode == 200;
      if (ok) {
        // A receiver that holds exactly the file now takes the rest as appends.
        _outbox.setAppendOffset(file, url, held == length ? held : std::nullopt);
      } else {
        logStatus(_platform.log(), wholeUpload, response.statusCode, file, shown);
      }
    } else if ((response.statusCode == 200 || response.statusCode == 204) && held == length) {
      ok = true;
      _outbox.setAppendOffset(file, url, length);
    } else if (response.statusCode == 409) {
      // The receiver holds another part of the file than the kit thought: the
      // rest from where it says, once; else the whole file.
      if (start != Start::Named && held && *held <= length) {
        _platform.log().write("SDK > Resuming " + file + " at " + shown + " from byte " + std::to_string(*held));
        attempt(file, url, retries, Start::Named, *held, completion);
      } else {
        logStatus(_platform.log(), append, response.statusCode, file, shown);
        _outbox.setAppendOffset(file, url, std::nullopt);
        attempt(file, url, retries, Start::Whole, 0, completion);
      }
      return;
    } else {
      logStatus(_platform.log(), append, response.statusCode, file, shown);
      if (response.statusCode == 200 || response.statusCode == 204) {
        // What the receiver holds now is unknown: the next upload sends it whole.
        _platform.log().write("SDK > Append of " + file + " failed: the answer did not give the new offset");
        _outbox.setAppendOffset(file, url, std::nullopt);
      }
    }
    Outcome outcome;
    outcome.status = response.statusCode;
    if (ok) {
      outcome.ok = true;
      outcome.stream = snapshot.stream;
      outcome.writes = snapshot.writes;
      outcome.length = length;
    }
    if (completion) completion(outcome);
  });
}

std::string UploadWorker::addressForLog(std::string_view url) {
  if (const std::optional<Url> parsed = Url::parse(url)) return parsed->withoutQuery();
  // An address that does not parse is still cut at its query and fragment and
  // stripped of any credentials before the host.
  std::string_view rest = url;
  bool hadQuery = false;
  if (auto end = rest.find_first_of("?#"); end != std::string_view::npos) {
    hadQuery = rest[end] == '?';
    rest = rest.substr(0, end);
  }
  std::string shown(rest);
  if (auto scheme = shown.find("://"); scheme != std::string::npos) {
    auto authorityEnd = shown.find('/', scheme + 3);
    auto at = shown.rfind('@', authorityEnd == std::string::npos ? shown.size() : authorityEnd);
    if (at != std::string::npos && at > scheme) shown.erase(scheme + 3, at - (scheme + 3) + 1);
  }
  if (hadQuery) shown += "?\xE2\x80\xA6";
  return shown;
}

void UploadWorker::waitForUploadsForTesting() {
  std::unique_lock lock(_endedMutex);
  _endedCondition.wait(lock, [&] { return _inFlight == 0; });
}

bool UploadWorker::waitForPassesForTesting(std::uint64_t passes, std::chrono::milliseconds timeout) {
  std::unique_lock lock(_endedMutex);
  return _endedCondition.wait_for(lock, timeout, [&] { return _passesRun.load() >= passes; });
}

bool UploadWorker::waitForFinishedUploadsForTesting(std::uint64_t uploads, std::chrono::milliseconds timeout) {
  std::unique_lock lock(_endedMutex);
  return _endedCondition.wait_for(lock, timeout, [&] { return _uploadsFinished.load() >= uploads; });
}

void UploadWorker::stop() {
  std::lock_guard lock(_startMutex);
  if (_thread.joinable()) {
    {
      std::lock_guard stopLock(_stopMutex);
      _stopAsked.store(true);
    }
    _stopCondition.notify_all();
    _thread.join();
    _stopAsked.store(false);
    _started.store(false);
  }
  waitForUploadsForTesting();
}

}  // namespace vantorix
