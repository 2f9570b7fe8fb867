/*
 * Writes each log line to standard error, when that is enabled, and then to the registered sinks
 * in token order. The sinks live in a never-destroyed object behind one mutex, while the standard
 * error switch is a separate atomic.
 */
#include "platform/runtime/log.h"

#include "platform/runtime/no_destructor.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace vantorix::platform {

namespace {

struct Sinks {
  std::mutex mutex;
  std::map<int, Log::Sink> sinks;
  int next = 1;
};

Sinks& sinks() {
  static NoDestructor<Sinks> s;
  return *s;
}

std::atomic<bool> standardErrorEnabled{true};

}  // namespace

void Log::write(std::string_view line) {
  if (standardErrorEnabled) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  // Sinks run with the mutex held, so a sink must not call back into write, addSink or removeSink.
  for (auto& [token, sink] : s.sinks) sink(line);
}

int Log::addSink(Sink sink) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.sinks.emplace(s.next, std::move(sink));
  return s.next++;
}

void Log::removeSink(int token) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(token);
}

void Log::setStandardErrorEnabled(bool enabled) { standardErrorEnabled = enabled; }

}  // namespace vantorix::platform
