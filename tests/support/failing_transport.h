#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/http_transport.h"

namespace vantorix::test {

// A transport on which every request ends in a transport error with
// `error` as its reason, each on a thread of its own, as a peer that cannot
// be reached does. join() waits for all of them (also those their
// completions started); call it before what the completions use goes away.
class FailingTransport : public platform::HttpTransport {
 public:
  explicit FailingTransport(std::string error) : _error(std::move(error)) {}
  ~FailingTransport() override { join(); }

  void send(platform::HttpRequest request, Completion completion) override {
    std::lock_guard lock(_mutex);
    ++_requests;
    _threads.emplace_back([this, request = std::move(request), completion = std::move(completion)] {
      platform::HttpResponse response;
      response.transportError = true;
      response.error = _error;
      completion(response);
    });
  }

  void join() {
    while (true) {
      std::thread thread;
      {
        std::lock_guard lock(_mutex);
        if (_threads.empty()) return;
        thread = std::move(_threads.back());
        _threads.pop_back();
      }
      thread.join();
    }
  }

  std::size_t requests() {
    std::lock_guard lock(_mutex);
    return _requests;
  }

 private:
  const std::string _error;
  std::mutex _mutex;
  std::vector<std::thread> _threads;
  std::size_t _requests = 0;
};

}  // namespace vantorix::test
