#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vantorix::evt {

/// The vantorix-evt command line:
///
///   vantorix-evt decode FILE       events as JSON lines
///   vantorix-evt csv FILE          events as CSV with a header row
///   vantorix-evt check FILE        checks the format; prints a one-line summary
///   vantorix-evt heatmap FILE OUT.png [--width W] [--height H] [--screen WxH] [--density]
///   vantorix-evt help [COMMAND], COMMAND --help, --version
///
/// The kind of FILE is told by its header. Everything readable is always
/// output; damage goes to `err` with its byte offset.
///
/// Exit status: 0 for a sound file, 1 for a damaged file or one that is not an
/// event file, 2 for a usage error or a file that cannot be read or written.
class EvtCommand {
 public:
  static constexpr int exitOk = 0;
  static constexpr int exitDamaged = 1;
  static constexpr int exitFailure = 2;

  /// `args` excludes the program name. Never throws.
  static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

}  // namespace vantorix::evt
