#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vantorix::platform {

// A platform's log: one line per call, to standard error and to any sinks
// (tests capture lines through a sink). Any thread.
class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // The process's platform's.
  static Log& process();

  // Writes `line` as printable(line): a line that carries an address or a
  // path from outside can neither forge a line of its own nor drive a terminal.
  void write(std::string_view line);

  // Control characters (C0, DEL, C1: line breaks, terminal escapes) and bytes
  // that are not well-formed UTF-8 written as \xNN in lower-case hexadecimal,
  // and the backslash as \\, so that the escaped text reads back
  // unambiguously; the service's access log writes the same form. Unlike
  // there, well-formed text beyond ASCII stays as it is, so that paths,
  // addresses and the kit's own "…" stay readable.
  static std::string printable(std::string_view text);

  // Returns a token for removeSink.
  int addSink(Sink sink);
  void removeSink(int token);
  // Standard error is on by default.
  void setStandardErrorEnabled(bool enabled) { _standardError = enabled; }

 private:
  std::mutex _mutex;
  std::map<int, Sink> _sinks;
  int _next = 1;
  std::atomic<bool> _standardError{true};
};

}  // namespace vantorix::platform
