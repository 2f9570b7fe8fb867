/*
 * Hooks a sink into a platform log and keeps a copy of each line, so that tests can count whole
 * lines or wait for them. The sink appends under _mutex and then signals _changed, on which
 * waitFor() sleeps.
 */
#include "support/log_capture.h"

#include <algorithm>

#include "platform/runtime/log.h"

namespace vantorix::test {

LogCapture::LogCapture() : LogCapture(platform::Log::process()) {}

LogCapture::LogCapture(platform::Log& log) : _log(log) {
  _log.setStandardErrorEnabled(false);
  _token = _log.addSink([this](std::string_view line) {
    {
      std::lock_guard lock(_mutex);
      _lines.emplace_back(line);
    }
    _changed.notify_all();
  });
}

LogCapture::~LogCapture() {
  // The sink captures this, so it has to be gone before the members are destroyed.
  _log.removeSink(_token);
  _log.setStandardErrorEnabled(true);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(_mutex);
  return _lines;
}

bool LogCapture::contains(const std::string& line) const { return count(line) > 0; }

std::size_t LogCapture::count(const std::string& line) const {
  std::lock_guard lock(_mutex);
  return static_cast<std::size_t>(std::count(_lines.begin(), _lines.end(), line));
}

bool LogCapture::waitFor(const std::string& line, std::size_t times,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(_mutex);
  return _changed.wait_for(lock, timeout, [&] {
    // Recounts all lines at each wake-up, so those logged before the call count too, while those
    // dropped by clear() do not.
    return static_cast<std::size_t>(std::count(_lines.begin(), _lines.end(), line)) >= times;
  });
}

void LogCapture::clear() {
  std::lock_guard lock(_mutex);
  _lines.clear();
}

}  // namespace vantorix::test
