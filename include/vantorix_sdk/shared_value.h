#pragma once

#include <mutex>
#include <utility>

namespace vantorix {

// A value that several threads read and write whole, such as an upload address
// or a callback. Readers get a copy, so nothing they hold can change under them.
template <typename T>
class SharedValue {
 public:
  SharedValue() = default;
  explicit SharedValue(T initial) : _value(std::move(initial)) {}
  SharedValue(const SharedValue&) = delete;
  SharedValue& operator=(const SharedValue&) = delete;

  T get() const {
    std::lock_guard lock(_mutex);
    return _value;
  }

  void set(T value) {
    std::lock_guard lock(_mutex);
    _value = std::move(value);
  }

 private:
  mutable std::mutex _mutex;
  T _value{};
};

}  // namespace vantorix
