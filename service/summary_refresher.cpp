#include "summary_refresher.h"

#include "service.h"

namespace vantorix::service {
namespace {

constexpr const char* kStreams[] = {"game", "input"};

}  // namespace

SummaryRefresher::SummaryRefresher(Service& service, Pace pace)
    : _service(service), _pace(pace) {}

SummaryRefresher::~SummaryRefresher() { stop(); }

void SummaryRefresher::start() {
  std::lock_guard lock(_mutex);
  if (!_thread.joinable()) {
    _stopping = false;
    _thread = std::thread([this] { run(); });
  }
}

void SummaryRefresher::stop() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  if (_thread.joinable()) {
    _thread.join();
  }
}

void SummaryRefresher::changed(const std::string& playtest, const std::string& stream) {
  {
    std::lock_guard lock(_mutex);
    if (_waiting.size() >= kMaxWaiting) {
      return;
    }
    _waiting.emplace(playtest, stream);
  }
  _wake.notify_all();
}

bool SummaryRefresher::summarise(const std::string& playtest, const std::string& stream,
                                 int* read) {
  try {
    if (_service.summarise(playtest, stream) && read) {
      ++*read;
    }
    return true;
  } catch (const std::exception&) {
    // The store or the database cannot be reached now: the next round tries again.
    return false;
  }
}

int SummaryRefresher::refreshAll() {
  int read = 0;
  const std::int64_t since = Service::nowSeconds() - _service.settings().uploadLifetimeSeconds;
  for (const auto& playtest : _service.playtests().createdSince(since)) {
    for (const char* stream : kStreams) {
      summarise(playtest.id, stream, &read);
    }
  }
  return read;
}

bool SummaryRefresher::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(_mutex);
  _wake.wait_for(lock, time, [this] { return _stopping; });
  return !_stopping;
}

void SummaryRefresher::run() {
  auto nextRound = std::chrono::steady_clock::now();
  while (true) {
    std::pair<std::string, std::string> next;
    {
      std::unique_lock lock(_mutex);
      _wake.wait_until(lock, nextRound, [this] { return _stopping || !_waiting.empty(); });
      if (_stopping) {
        return;
      }
      if (!_waiting.empty()) {
        next = *_waiting.begin();
        _waiting.erase(_waiting.begin());
      }
    }
    if (!next.first.empty()) {
      summarise(next.first, next.second, nullptr);
      continue;
    }
    // A round, looking at one file at a time and letting new uploads go first.
    std::vector<std::string> playtests;
    try {
      const std::int64_t since = Service::nowSeconds() - _service.settings().uploadLifetimeSeconds;
      for (const auto& playtest : _service.playtests().createdSince(since)) {
        playtests.push_back(playtest.id);
      }
    } catch (const std::exception&) {
      // The database cannot be reached now: the next round tries again.
    }
    for (const auto& playtest : playtests) {
      for (const char* stream : kStreams) {
        summarise(playtest, stream, nullptr);
        if (!pause(_pace.betweenLooks)) {
          return;
        }
        std::unique_lock lock(_mutex);
        while (!_waiting.empty()) {
          auto waiting = *_waiting.begin();
          _waiting.erase(_waiting.begin());
          lock.unlock();
          summarise(waiting.first, waiting.second, nullptr);
          lock.lock();
        }
      }
    }
    nextRound = std::chrono::steady_clock::now() + _pace.betweenRounds;
  }
}

}  // namespace vantorix::service
