#pragma once

#include <functional>
#include <string_view>

namespace vantorix::platform {

// The platform log: one line per call, to standard error and to any sinks
// (tests capture lines through a sink).
class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;

  static void write(std::string_view line);

  // Returns a token for removeSink.
  static int addSink(Sink sink);
  static void removeSink(int token);
  // Standard error is on by default.
  static void setStandardErrorEnabled(bool enabled);
};

}  // namespace vantorix::platform
