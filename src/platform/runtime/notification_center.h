#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantorix::platform {

struct Notification {
  std::string name;
  const void* sender = nullptr;
  std::map<std::string, std::string> userInfo;
};

// Named messages between objects that do not know each other. Delivery is
// immediate, on the posting thread, to every observer registered for that
// name and either that sender or any sender (a null sender when observing).
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // The process's platform's.
  static NotificationCenter& defaultCenter();

  // `observer` identifies the registration for removal; it is not called.
  void addObserver(const void* observer, std::string name, const void* sender, Handler handler);
  void removeObserver(const void* observer, const std::string& name, const void* sender);
  void removeObserver(const void* observer);

  void post(const std::string& name, const void* sender,
            std::map<std::string, std::string> userInfo = {});

 private:
  struct Registration {
    const void* observer;
    std::string name;
    const void* sender;
    std::shared_ptr<Handler> handler;
  };

  std::mutex _mutex;
  std::vector<Registration> _registrations;
};

}  // namespace vantorix::platform
