#include "events/outbox.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "events/upload_worker.h"
#include "platform/platform.h"

namespace vantorix {

namespace {

// A leftover whose delivery has failed at this many starts is given up: its
// address may never answer, and every start would spend its time on it.
constexpr int maximumFailedStarts = 5;
// An entry is a line of JSON; anything longer was not written by the kit.
constexpr std::size_t entryLimit = 64 * 1024;

// Only what the kit itself names is looked at: a UUID in upper case and
// ".evt". Anything else in the documents directory may have been put there
// to have the kit send a file somewhere.
bool isEventFileName(std::string_view name) {
  constexpr std::string_view pattern = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.evt";
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = pattern[i] == 'X' ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') : c == pattern[i];
    if (!ok) return false;
  }
  return true;
}

// The entry beside `file`, when it is one the kit could have written: a
// regular file of this user, private to it, and short.
}  // namespace

std::string Outbox::entryPath(const std::string& file) {
  return _platform.documents().path(file + std::string(Outbox::suffix));
}

bool Outbox::writeEntry(const Entry& entry) {
  nlohmann::json json = {{"stream", entry.stream},
                         {"url", entry.url},
                         {"unsent", entry.unsent},
                         {"createdAt", entry.createdAt}};
  if (entry.refusedWith != 0) json["refusedWith"] = entry.refusedWith;
  if (entry.reached) json["reached"] = true;
  if (entry.failedStarts != 0) json["failedStarts"] = entry.failedStarts;
  if (entry.uploadOffset) json["uploadOffset"] = *entry.uploadOffset;
  if (_platform.documents().files().replacePrivateFile(entry.path, json.dump() + "\n")) return true;
  _platform.log().write("SDK > Failed to open file " + entry.path);
  return false;
}

std::optional<Outbox::Entry> Outbox::readEntry(const std::string& file) {
  Entry entry;
  entry.path = entryPath(file);
  const auto text = _platform.documents().files().readPrivateFile(entry.path, entryLimit);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto textAt = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto flagAt = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
  };
  entry.stream = textAt("stream");
  entry.url = textAt("url");
  entry.unsent = flagAt("unsent");
  entry.reached = flagAt("reached");
  if (const auto it = json.find("createdAt"); it != json.end() && it->is_number_integer()) {
    entry.createdAt = it->get<std::int64_t>();
  }
  if (const auto it = json.find("failedStarts"); it != json.end() && it->is_number_integer()) {
    entry.failedStarts = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, maximumFailedStarts));
  }
  if (const auto it = json.find("uploadOffset"); it != json.end() && it->is_number_unsigned()) {
    entry.uploadOffset = it->get<std::uint64_t>();
  }
  if (entry.url.empty()) return std::nullopt;
  return entry;
}

// The offset kept for `file` at `url`, if any. Under the state's lock.
std::optional<std::uint64_t> Outbox::appendOffsetLocked(const std::string& file, const std::string& url) const {
  const auto it = _appendOffsets.find(file);
  if (it == _appendOffsets.end() || it->second.url != url) return std::nullopt;
  return it->second.length;
}

// A file that will not be sent again because a newer one has reached its
// address: the receiver keeps the newer. The file stays where it is.
void Outbox::markSuperseded(const std::string& file, Entry& entry) {
  entry.unsent = false;
  writeEntry(entry);
  _platform.log().write("SDK > Not sending " + file + " to " + UploadWorker::addressForLog(entry.url) +
                       ": a newer recording has been sent there");
}

// Files earlier runs left with unsent writes, oldest first, now taken; none
// after the first call. One whose address a newer file of theirs has
// reached is not among them.
std::vector<std::pair<std::string, Outbox::Entry>> Outbox::takeLeftovers() {
  std::vector<std::pair<std::string, Entry>> found;
  {
    std::lock_guard lock(_mutex);
    if (std::exchange(_leftoversTaken, true)) return found;
  }
  for (const std::string& name : _platform.documents().files().fileNames(_platform.documents().directory())) {
    if (!name.ends_with(Outbox::suffix)) continue;
    const std::string file = name.substr(0, name.size() - Outbox::suffix.size());
    if (!isEventFileName(file)) continue;
    {
      std::lock_guard lock(_mutex);
      if (_claimed.count(file) || _taken.count(file)) continue;
    }
    if (auto entry = readEntry(file)) found.emplace_back(file, std::move(*entry));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second.createdAt, a.first) < std::tie(b.second.createdAt, b.first);
  });
  // Newest first, remembering the addresses that a newer file has reached.
  std::set<std::string> reachedByNewer;
  std::vector<std::pair<std::string, Entry>> leftovers;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    auto& [file, entry] = *it;
    if (entry.unsent && reachedByNewer.count(entry.url)) {
      markSuperseded(file, entry);
    } else if (entry.unsent) {
      leftovers.emplace_back(file, entry);
    }
    if (entry.reached) reachedByNewer.insert(entry.url);
  }
  std::reverse(leftovers.begin(), leftovers.end());
  std::lock_guard lock(_mutex);
  for (const auto& [file, entry] : leftovers) {
    _taken.insert(file);
    if (entry.uploadOffset) _appendOffsets[file] = {entry.url, *entry.uploadOffset};
  }
  return leftovers;
}

// Sends one file whole and records how it ended; a file of this run that its
// last upload carried whole, or a file older than one already sent to its
// address, is not sent.
void Outbox::deliver(UploadWorker& worker, const std::string& file, Entry entry) {
  worker.waitForAddress(entry.url);
  bool leftover = false;
  bool superseded = false;
  bool alreadyThere = false;
  {
    std::lock_guard lock(_mutex);
    const auto claim = _claimed.find(file);
    leftover = claim == _claimed.end();
    const std::uint64_t order = leftover ? 0 : claim->second.order;
    const auto newest = _newestAt.find(entry.url);
    superseded = newest != _newestAt.end() && newest->second > order;
    const auto last = _uploaded.find(file);
    alreadyThere = !superseded && last != _uploaded.end() && last->second.url == entry.url &&
                   _platform.documents().files().size(_platform.documents().path(file)) == last->second.length;
    if (superseded) {
      markSuperseded(file, entry);
    } else if (alreadyThere) {
      entry.unsent = false;
      writeEntry(entry);
    } else {
      _newestAt[entry.url] = std::max(order, newest != _newestAt.end() ? newest->second : 0);
      if (!entry.reached) {
        entry.reached = true;
        writeEntry(entry);
      }
    }
    if (_entries.count(file)) _entries[file] = entry;
  }
  if (superseded || alreadyThere) {
    worker.releaseAddress(entry.url);
    std::lock_guard lock(_mutex);
    _taken.erase(file);
    ++_ended;
    return;
  }
  std::promise<UploadWorker::Outcome> outcome;
  worker.send(file, entry.url, 0, [&outcome](const UploadWorker::Outcome& result) { outcome.set_value(result); });
  const UploadWorker::Outcome result = outcome.get_future().get();
  worker.releaseAddress(entry.url);
  {
    // What the receiver said it holds goes into the entry this writes below.
    std::lock_guard lock(_mutex);
    entry.uploadOffset = appendOffsetLocked(file, entry.url);
  }
  // An expired or revoked address will not take the file later either; its
  // "Failed with code" line is the one word said about it.
  if (result.ok || result.status == 403 || result.status == 404) {
    entry.unsent = false;
    entry.refusedWith = result.ok ? 0 : result.status;
  } else if (leftover && ++entry.failedStarts >= maximumFailedStarts) {
    entry.unsent = false;
    _platform.log().write("SDK > Gave up on " + file + " for " + UploadWorker::addressForLog(entry.url) +
                         " after " + std::to_string(maximumFailedStarts) + " starts");
  }
  std::lock_guard lock(_mutex);
  if (!entry.unsent || leftover) writeEntry(entry);
  if (_entries.count(file)) _entries[file] = entry;
  _taken.erase(file);
  ++_ended;
}

void Outbox::run() {
  while (true) {
    Request request;
    {
      std::unique_lock lock(_mutex);
      _wake.wait(lock, [this] { return !_requests.empty() || _stopAsked; });
      if (_requests.empty()) return;
      request = std::move(_requests.front());
      _requests.pop_front();
      _requestRunning = true;
    }
    UploadWorker& worker = *request.worker;
    for (auto& [file, entry] : takeLeftovers()) deliver(worker, file, std::move(entry));
    for (const auto& handover : request.handovers) {
      Entry entry;
      {
        std::lock_guard lock(_mutex);
        const auto it = _entries.find(handover.file);
        if (it != _entries.end()) entry = it->second;
      }
      if (entry.path.empty()) entry.path = entryPath(handover.file);
      entry.url = handover.url;
      deliver(worker, handover.file, std::move(entry));
    }
    std::lock_guard lock(_mutex);
    _requestRunning = false;
    if (_requests.empty()) _idle.notify_all();
  }
}

bool Outbox::markUnsent(const std::string& file, std::string_view stream, const std::string& url) {
  std::lock_guard lock(_mutex);
  Entry entry;
  entry.path = entryPath(file);
  entry.stream = std::string(stream);
  entry.url = url;
  entry.unsent = true;
  const auto it = _claimed.find(file);
  entry.createdAt = it != _claimed.end() ? it->second.createdAt : _platform.clock().wallMilliseconds();
  // Once reached, an address stays reached: an older file must not follow.
  if (const auto known = _entries.find(file); known != _entries.end()) {
    entry.reached = known->second.reached && known->second.url == url;
  }
  entry.uploadOffset = appendOffsetLocked(file, url);
  if (!writeEntry(entry)) return false;
  _entries[file] = std::move(entry);
  return true;
}

void Outbox::markSent(const std::string& file) {
  std::lock_guard lock(_mutex);
  const auto it = _entries.find(file);
  if (it == _entries.end() || !it->second.unsent) return;
  it->second.unsent = false;
  writeEntry(it->second);
}

void Outbox::claim(const std::string& file) {
  std::lock_guard lock(_mutex);
  const std::uint64_t order = _claimed.size() + 1;
  _claimed.emplace(file, Claim{_platform.clock().wallMilliseconds(), order});
}

void Outbox::uploadStarting(const std::string& file, const std::string& url) {
  std::lock_guard lock(_mutex);
  const auto claim = _claimed.find(file);
  const std::uint64_t order = claim != _claimed.end() ? claim->second.order : 0;
  std::uint64_t& newest = _newestAt[url];
  newest = std::max(newest, order);
  const auto entry = _entries.find(file);
  if (entry != _entries.end() && !entry->second.reached) {
    entry->second.reached = true;
    writeEntry(entry->second);
  }
}

void Outbox::uploaded(const std::string& file, const std::string& url, std::uint64_t length) {
  std::lock_guard lock(_mutex);
  _uploaded[file] = {url, length};
}

std::optional<std::uint64_t> Outbox::appendOffset(const std::string& file, const std::string& url) {
  std::lock_guard lock(_mutex);
  return appendOffsetLocked(file, url);
}

void Outbox::setAppendOffset(const std::string& file, const std::string& url,
                             std::optional<std::uint64_t> offset) {
  std::lock_guard lock(_mutex);
  if (appendOffsetLocked(file, url) == offset) return;
  if (offset) {
    _appendOffsets[file] = {url, *offset};
  } else {
    _appendOffsets.erase(file);
  }
  // Written at once, so a run that ends before its next write still leaves it.
  const auto entry = _entries.find(file);
  if (entry != _entries.end() && entry->second.url == url) {
    entry->second.uploadOffset = offset;
    writeEntry(entry->second);
  }
}

void Outbox::deliverLeftovers(UploadWorker& worker, std::vector<Delivery> handovers) {
  std::lock_guard lock(_mutex);
  for (const auto& handover : handovers) _taken.insert(handover.file);
  _requests.push_back({&worker, std::move(handovers)});
  if (!_threadStarted) {
    try {
      _thread = std::thread([this] { run(); });
      _threadStarted = true;
    } catch (const std::system_error&) {
      // No thread to spare: the requests wait for the next start.
      _platform.log().write("SDK > Failed to start the delivery thread");
    }
  }
  _wake.notify_one();
}

void Outbox::waitForDeliveriesForTesting() {
  std::unique_lock lock(_mutex);
  // Without its thread the requests wait for the next start, not for us.
  _idle.wait(lock, [this] { return !_threadStarted || (_requests.empty() && !_requestRunning); });
}

void Outbox::forgetRun() {
  std::lock_guard lock(_mutex);
  _leftoversTaken = false;
  _claimed.clear();
  _entries.clear();
  _newestAt.clear();
  _uploaded.clear();
  _appendOffsets.clear();
}

void Outbox::stop() {
  std::thread ending;
  {
    std::lock_guard lock(_mutex);
    _stopAsked = true;
    _wake.notify_all();
    ending = std::move(_thread);
  }
  // The thread goes through what it was asked first, then ends.
  if (ending.joinable()) ending.join();
  {
    std::lock_guard lock(_mutex);
    _threadStarted = false;
    _stopAsked = false;
  }
  forgetRun();
}

Outbox::~Outbox() { stop(); }

std::uint64_t Outbox::deliveriesEndedForTesting() const {
  std::lock_guard lock(_mutex);
  return _ended;
}

}  // namespace vantorix
