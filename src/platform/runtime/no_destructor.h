#pragma once

#include <new>
#include <utility>

namespace vantorix::platform {

// A process-wide object that is built on first use and never destroyed, so
// that threads still running while the process exits find it intact. Meant
// for function-local statics:
//
//   static NoDestructor<RunLoop> loop;
//   return *loop;
//
// A class with a private constructor names NoDestructor<itself> its friend.
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (_storage) T(std::forward<Args>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *get(); }
  T* operator->() { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(_storage)); }

 private:
  alignas(T) unsigned char _storage[sizeof(T)];
};

}  // namespace vantorix::platform
