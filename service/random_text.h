#pragma once

#include <cstddef>
#include <string>

namespace vantorix::service {

// Secret-grade random text from the system's random source.
class RandomText {
 public:
  // Makes the crypto library ready; safe to call often and from any thread.
  // Throws std::runtime_error if it cannot start.
  static void initialise();
  // `bytes` random bytes as lower-case hexadecimal (twice as many characters).
  static std::string hex(std::size_t bytes);
  // `length` characters drawn uniformly from [0-9A-Za-z].
  static std::string alphanumeric(std::size_t length);
};

}  // namespace vantorix::service
