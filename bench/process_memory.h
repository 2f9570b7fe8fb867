#pragma once

// A process's memory as Linux reports it, for the benchmarks' memory figures.

#include <fstream>
#include <string>

// A size field of /proc/<process>/status ("VmRSS", "VmHWM"), in kB; 0 when
// the field is not there (the process has gone).
inline long long statusKilobytes(const std::string& field, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return 0;
}

// This process's peak resident size starts again from its current size.
inline void resetPeakResidentSize() { std::ofstream("/proc/self/clear_refs") << "5"; }
