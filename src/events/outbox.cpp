#include "events/outbox.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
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
#include "platform/runtime/clock.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"
#include "platform/runtime/no_destructor.h"

namespace vantorix {

using platform::FileSystem;

namespace {

// One file's entry, as stored beside it, and where it is stored: the
// documents directory of the moment the file was first marked, so a later
// change of directory never scatters a recording's entries.
struct Entry {
  std::string path;
  std::string stream;
  std::string url;
  bool unsent = false;
  std::int64_t createdAt = 0;
  long refusedWith = 0;  // the status that ended its deliveries, if any
};

// What one deliverLeftovers() asked for, and the worker it goes through.
struct Request {
  UploadWorker* worker;
  std::vector<Outbox::Delivery> handovers;
};

struct State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Request> requests;
  bool threadStarted = false;
  // What earlier runs left is looked for once, at the first start.
  bool leftoversTaken = false;
  // Files named by this process, with their entries once written.
  std::map<std::string, std::int64_t> claimed;
  std::map<std::string, Entry> entries;
  // Files queued or being delivered now.
  std::set<std::string> taken;
};

// Never destroyed: deliveries may still run while the process exits.
State& state() {
  static platform::NoDestructor<State> shared;
  return *shared;
}

std::atomic<std::uint64_t> started{0};
std::atomic<std::uint64_t> ended{0};

std::string entryPath(const std::string& file) {
  return FileSystem::documentPath(file + std::string(Outbox::suffix));
}

bool writeEntry(const Entry& entry) {
  nlohmann::json json = {{"stream", entry.stream},
                         {"url", entry.url},
                         {"unsent", entry.unsent},
                         {"createdAt", entry.createdAt}};
  if (entry.refusedWith != 0) json["refusedWith"] = entry.refusedWith;
  if (FileSystem::replacePrivateFile(entry.path, json.dump() + "\n")) return true;
  platform::Log::write("SDK > Failed to open file " + entry.path);
  return false;
}

std::optional<Entry> readEntry(const std::string& file) {
  Entry entry;
  entry.path = entryPath(file);
  const auto text = FileSystem::read(entry.path);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto textAt = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  entry.stream = textAt("stream");
  entry.url = textAt("url");
  if (const auto it = json.find("unsent"); it != json.end() && it->is_boolean()) entry.unsent = it->get<bool>();
  if (const auto it = json.find("createdAt"); it != json.end() && it->is_number_integer()) {
    entry.createdAt = it->get<std::int64_t>();
  }
  if (entry.url.empty()) return std::nullopt;
  return entry;
}

// Files earlier runs left with unsent writes, oldest first, now taken; none
// after the first call.
std::vector<std::pair<std::string, Entry>> takeLeftovers() {
  std::vector<std::pair<std::string, Entry>> leftovers;
  {
    std::lock_guard lock(state().mutex);
    if (std::exchange(state().leftoversTaken, true)) return leftovers;
  }
  for (const std::string& name : FileSystem::fileNames(FileSystem::documentsDirectory())) {
    if (name.size() == Outbox::suffix.size() || !name.ends_with(Outbox::suffix)) continue;
    const std::string file = name.substr(0, name.size() - Outbox::suffix.size());
    {
      std::lock_guard lock(state().mutex);
      if (state().claimed.count(file) || state().taken.count(file)) continue;
    }
    auto entry = readEntry(file);
    if (entry && entry->unsent) leftovers.emplace_back(file, std::move(*entry));
  }
  std::sort(leftovers.begin(), leftovers.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second.createdAt, a.first) < std::tie(b.second.createdAt, b.first);
  });
  std::lock_guard lock(state().mutex);
  for (const auto& leftover : leftovers) state().taken.insert(leftover.first);
  return leftovers;
}

// Sends one file whole and records how it ended.
void deliver(UploadWorker& worker, const std::string& file, Entry entry) {
  started.fetch_add(1);
  worker.waitForAddress(entry.url);
  std::promise<UploadWorker::Outcome> outcome;
  worker.send(file, entry.url, 0, [&outcome](const UploadWorker::Outcome& result) { outcome.set_value(result); });
  const UploadWorker::Outcome result = outcome.get_future().get();
  worker.releaseAddress(entry.url);
  // An expired or revoked address will not take the file later either; its
  // "Failed with code" line is the one word said about it.
  if (result.ok || result.status == 403 || result.status == 404) {
    entry.unsent = false;
    entry.refusedWith = result.ok ? 0 : result.status;
    std::lock_guard lock(state().mutex);
    writeEntry(entry);
    if (state().entries.count(file)) state().entries[file] = entry;
  }
  std::lock_guard lock(state().mutex);
  state().taken.erase(file);
  ended.fetch_add(1);
}

[[noreturn]] void run() {
  while (true) {
    Request request;
    {
      std::unique_lock lock(state().mutex);
      state().wake.wait(lock, [] { return !state().requests.empty(); });
      request = std::move(state().requests.front());
      state().requests.pop_front();
    }
    UploadWorker& worker = *request.worker;
    for (auto& [file, entry] : takeLeftovers()) deliver(worker, file, std::move(entry));
    for (const auto& handover : request.handovers) {
      Entry entry;
      {
        std::lock_guard lock(state().mutex);
        const auto it = state().entries.find(handover.file);
        if (it != state().entries.end()) entry = it->second;
      }
      if (entry.path.empty()) entry.path = entryPath(handover.file);
      entry.url = handover.url;
      deliver(worker, handover.file, std::move(entry));
    }
  }
}

}  // namespace

bool Outbox::markUnsent(const std::string& file, std::string_view stream, const std::string& url) {
  std::lock_guard lock(state().mutex);
  Entry entry;
  entry.path = entryPath(file);
  entry.stream = std::string(stream);
  entry.url = url;
  entry.unsent = true;
  const auto it = state().claimed.find(file);
  entry.createdAt = it != state().claimed.end() ? it->second : platform::Clock::current().wallMilliseconds();
  if (!writeEntry(entry)) return false;
  state().entries[file] = std::move(entry);
  return true;
}

void Outbox::markSent(const std::string& file) {
  std::lock_guard lock(state().mutex);
  const auto it = state().entries.find(file);
  if (it == state().entries.end() || !it->second.unsent) return;
  it->second.unsent = false;
  writeEntry(it->second);
}

void Outbox::claim(const std::string& file) {
  std::lock_guard lock(state().mutex);
  state().claimed.emplace(file, platform::Clock::current().wallMilliseconds());
}

void Outbox::deliverLeftovers(UploadWorker& worker, std::vector<Delivery> handovers) {
  std::lock_guard lock(state().mutex);
  for (const auto& handover : handovers) state().taken.insert(handover.file);
  state().requests.push_back({&worker, std::move(handovers)});
  if (!state().threadStarted) {
    try {
      std::thread(run).detach();
      state().threadStarted = true;
    } catch (const std::system_error&) {
      // No thread to spare: the requests wait for the next start.
      platform::Log::write("SDK > Failed to start the delivery thread");
    }
  }
  state().wake.notify_one();
}

void Outbox::waitForDeliveriesForTesting() {
  // Polled: nothing is told when a delivery ends.
  while (true) {
    {
      std::lock_guard lock(state().mutex);
      // Without its thread the requests wait for the next start, not for us.
      if (!state().threadStarted) return;
      if (state().requests.empty() && state().taken.empty() && started.load() == ended.load()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Outbox::resetForTesting() {
  waitForDeliveriesForTesting();
  std::lock_guard lock(state().mutex);
  state().leftoversTaken = false;
  state().claimed.clear();
  state().entries.clear();
}

std::uint64_t Outbox::deliveriesEndedForTesting() { return ended.load(); }

}  // namespace vantorix
