#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "facade/facade.h"
#include "support/manual_clock.h"

namespace vantorix::test {

// A play-test as the reference service's "playtest new" hands it out.
struct Launch {
  std::string url;
  std::string playtest;
  std::string token;
};

// From what "playtest new" printed: the launch URL on its first output line,
// "playtest ID for player …" on its error stream.
Launch launchFromOutput(const std::string& out, const std::string& err);

// What "playtest files" prints: stream → location and size ("-" before any upload).
using StoredFiles = std::map<std::string, std::pair<std::string, std::string>>;
StoredFiles storedFilesFromOutput(const std::string& out);

// Hands the launch URL to the kit; it starts the kit's upload worker, whose
// first pass (nothing written yet) is awaited until it sleeps on `clock`, the
// kit's. Both run the kit's main loop while they wait: a play-test stalls
// without it.
void openLaunchUrl(Facade& kit, ManualClock& clock, const std::string& url);

// The kit's next upload pass, and the outcome of every upload it started.
void runUploadPass(Facade& kit, ManualClock& clock, std::uint64_t uploads);

}  // namespace vantorix::test
