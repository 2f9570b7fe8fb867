/*
 * Keeps registrations in one list under a mutex and delivers each message synchronously. Posting
 * picks the matching handlers under the lock, then calls them after releasing it, in the order
 * they were registered.
 */
#include "platform/runtime/notification_center.h"

#include <algorithm>

#include "platform/platform.h"

namespace vantorix::platform {

NotificationCenter& NotificationCenter::defaultCenter() { return Platform::process().notificationCenter(); }

void NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                     Handler handler) {
  // An empty std::function would throw when post() called it.
  if (!handler) return;
  std::lock_guard lock(_mutex);
  // The handler is shared so that a registration removed during a post leaves it alive until that
  // post has called it.
  _registrations.push_back(
      {observer, std::move(name), sender, std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name,
                                        const void* sender) {
  std::lock_guard lock(_mutex);
  // A null sender here removes only registrations made with null; it is no wildcard. Duplicates go
  // together.
  std::erase_if(_registrations, [&](const Registration& r) {
    return r.observer == observer && r.name == name && r.sender == sender;
  });
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(_mutex);
  std::erase_if(_registrations, [&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::post(const std::string& name, const void* sender,
                              std::map<std::string, std::string> userInfo) {
  // Handlers are copied out first, so a handler may add or remove observers.
  std::vector<std::shared_ptr<Handler>> handlers;
  {
    std::lock_guard lock(_mutex);
    for (const auto& r : _registrations) {
      // A message posted with a null sender reaches only the registrations made for any sender.
      if (r.name == name && (r.sender == nullptr || r.sender == sender)) handlers.push_back(r.handler);
    }
  }
  const Notification notification{name, sender, std::move(userInfo)};
  for (const auto& handler : handlers) (*handler)(notification);
}

}  // namespace vantorix::platform
