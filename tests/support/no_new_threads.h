#pragma once

#include <pthread.h>

#include <cstddef>

namespace vantorix::test {

// While it lives, no thread can be started in this process, as when the
// system has none to spare: the default stack size asked of every new thread
// is larger than the address space.
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&_saved);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&_saved);
    pthread_attr_destroy(&_saved);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

 private:
  pthread_attr_t _saved;
};

}  // namespace vantorix::test
