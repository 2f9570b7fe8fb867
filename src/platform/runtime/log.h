#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantorix::platform {

// The platform log: one line per call, to standard error and to any sinks
// (tests capture lines through a sink).
class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // Writes `line` as printable(line): a line that carries an address or a
  // path from outside can neither forge a line of its own nor drive a terminal.
  static void write(std::string_view line);

  // Control characters (C0, DEL, C1: line breaks, terminal escapes) and bytes
  // that are not well-formed UTF-8 written as \xNN in lower-case hexadecimal,
  // and the backslash as \\, so that the escaped text reads back
  // unambiguously; the service's access log writes the same form. Unlike
  // there, well-formed text beyond ASCII stays as it is, so that paths,
  // addresses and the kit's own "…" stay readable.
  static std::string printable(std::string_view text);

  // Returns a token for removeSink.
  static int addSink(Sink sink);
  static void removeSink(int token);
  // Standard error is on by default.
  static void setStandardErrorEnabled(bool enabled);
};

}  // namespace vantorix::platform
