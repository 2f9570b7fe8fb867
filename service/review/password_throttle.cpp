#include "password_throttle.h"

#include <algorithm>

namespace vantorix::service {

PasswordThrottle::PasswordThrottle(std::function<Clock::time_point()> now) : _now(std::move(now)) {}

std::chrono::seconds PasswordThrottle::waitFor(const std::string& client) {
  std::lock_guard lock(_mutex);
  auto found = _clients.find(client);
  if (found == _clients.end()) return std::chrono::seconds(0);
  auto left = found->second.until - _now();
  if (left <= Clock::duration::zero()) return std::chrono::seconds(0);
  // Rounded up: a client that waits the seconds it is told is let in.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

void PasswordThrottle::failed(const std::string& client) {
  std::lock_guard lock(_mutex);
  const auto now = _now();
  if (_clients.size() >= kMaxClients && !_clients.count(client)) {
    std::erase_if(_clients, [now](const auto& entry) { return entry.second.until <= now; });
  }
  Record& record = _clients[client];
  record.failures += 1;
  if (record.failures >= kFreeTries) {
    const int doublings = std::min(record.failures - kFreeTries, 10);
    record.until = now + std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings),
                                                        kLongestWait);
  }
}

void PasswordThrottle::succeeded(const std::string& client) {
  std::lock_guard lock(_mutex);
  _clients.erase(client);
}

}  // namespace vantorix::service
