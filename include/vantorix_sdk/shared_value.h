#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vantorix {

// A value that several threads read and write whole, such as an upload address
// or a callback. Readers get a copy, so nothing they hold can change under them.
//
// Made by constant initialisation, so a holder at namespace scope holds its
// initial value before any code runs (a host's own static initialisers
// included), and never destroyed, so threads still running while the process
// exits can read it. The value itself is made by the first set().
template <typename T>
class SharedValue {
 public:
  // Holds T{} until set.
  constexpr SharedValue() noexcept {}
  // Holds T(initial) until set; `initial` is a literal, kept as a pointer.
  constexpr explicit SharedValue(const char* initial) noexcept : _initial(initial) {}
  SharedValue(const SharedValue&) = delete;
  SharedValue& operator=(const SharedValue&) = delete;
  ~SharedValue() {}

  T get() const {
    std::lock_guard lock(_mutex);
    if (_made) return _value;
    if constexpr (std::is_constructible_v<T, const char*>) {
      if (_initial) return T(_initial);
    }
    return T{};
  }

  // Frees the value set, after which get() gives the initial value again:
  // for a holder that does not live as long as the process.
  void clear() {
    std::lock_guard lock(_mutex);
    if (!_made) return;
    std::destroy_at(&_value);
    _made = false;
  }

  void set(T value) {
    std::lock_guard lock(_mutex);
    if (_made) {
      _value = std::move(value);
    } else {
      std::construct_at(&_value, std::move(value));
      _made = true;
    }
  }

 private:
  mutable std::mutex _mutex;
  const char* _initial = nullptr;
  bool _made = false;
  // Nothing lives here until the first set().
  union {
    char _none = 0;
    T _value;
  };
};

}  // namespace vantorix
