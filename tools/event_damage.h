#pragma once

#include <cstdint>
#include <string>

namespace vantorix::evt {

/// One place where an event file does not follow its format: the byte offset
/// where the damaged line, record or header starts, and what is wrong there.
struct EventDamage {
  std::uint64_t offset = 0;
  std::string message;

  bool operator==(const EventDamage&) const = default;
};

}  // namespace vantorix::evt
