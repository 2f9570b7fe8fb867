#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "settings.h"

namespace vantorix::service {

// The command line of vantorix-service:
//   serve [--port N] [--host H] [--data DIR] ...
//   migrate
//   player add NAME                      (password: first line of standard input)
//   player list | player remove NAME
//   playtest new --player NAME --scheme SCHEME [--base-url URL]
//   playtest list [--player NAME] | playtest files ID | playtest get ID STREAM
//   playtest delete ID
//   help [COMMAND], or --help / -h anywhere: the usage, on `out`
// Every command also takes the settings flags; see README.md.
class Commands {
 public:
  // Runs one command; returns the process exit status (0 success, 1 failure,
  // 2 wrong usage). Each failure is one line on `err` beginning
  // "vantorix-service: "; wrong usage adds the usage of the command meant. `defaults` are the settings before the flags. "serve"
  // prints "listening on http://HOST:PORT" to `out` once it accepts
  // connections and serves until SIGINT or SIGTERM.
  static int run(const std::vector<std::string>& args, const Settings& defaults,
                 std::istream& in, std::ostream& out, std::ostream& err);
};

}  // namespace vantorix::service
