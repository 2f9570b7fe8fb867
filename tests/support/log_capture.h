#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vantorix::platform {
class Log;
}

namespace vantorix::test {

// Collects a platform log's lines while it lives (the process's unless told
// another); standard error stays quiet.
class LogCapture {
 public:
  LogCapture();
  // `log` outlives the capture.
  explicit LogCapture(platform::Log& log);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(const std::string& line) const;
  std::size_t count(const std::string& line) const;
  // Waits in real time until `line` has been logged `times` times.
  bool waitFor(const std::string& line, std::size_t times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clear();

 private:
  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<std::string> _lines;
  platform::Log& _log;
  int _token;
};

}  // namespace vantorix::test
