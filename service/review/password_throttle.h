#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vantorix::service {

// Slows down guessing of the operator password: after five wrong passwords
// from one client, that client waits one second before its next try, and
// twice as long after each further wrong one, up to a quarter of an hour; the
// right password clears its count. The counts live in this instance's
// memory: each instance behind a load balancer counts on its own.
class PasswordThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFreeTries = 5;
  static constexpr std::chrono::seconds kLongestWait{15 * 60};

  explicit PasswordThrottle(std::function<Clock::time_point()> now = Clock::now);

  // How long the client must still wait before its password is looked at; zero when it may try.
  std::chrono::seconds waitFor(const std::string& client);
  void failed(const std::string& client);
  void succeeded(const std::string& client);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point until;
  };
  // Beyond this many clients, those no longer held back are forgotten.
  static constexpr std::size_t kMaxClients = 10'000;

  std::function<Clock::time_point()> _now;
  std::mutex _mutex;
  std::map<std::string, Record> _clients;
};

}  // namespace vantorix::service
