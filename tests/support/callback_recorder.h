#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "vantorix_sdk/exported_variables.h"

namespace vantorix::test {

// What a callback taking a boolean saw, and on which thread, written from
// whichever thread calls it.
class CallbackRecorder {
 public:
  BoolCallback callback() {
    return [this](bool value) {
      std::lock_guard lock(_mutex);
      _calls.push_back({value, std::this_thread::get_id()});
    };
  }
  std::size_t calls() const {
    std::lock_guard lock(_mutex);
    return _calls.size();
  }
  bool value(std::size_t i) const {
    std::lock_guard lock(_mutex);
    return _calls.at(i).value;
  }
  std::thread::id thread(std::size_t i) const {
    std::lock_guard lock(_mutex);
    return _calls.at(i).thread;
  }

 private:
  struct Call {
    bool value;
    std::thread::id thread;
  };
  mutable std::mutex _mutex;
  std::vector<Call> _calls;
};

}  // namespace vantorix::test
