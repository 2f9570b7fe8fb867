/*
 * Makes random text with libsodium; both generators call initialise first, so callers need no
 * set-up step.
 */
#include "random_text.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace vantorix::service {

void RandomText::initialise() {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) {
    throw std::runtime_error("libsodium failed to initialise");
  }
}

std::string RandomText::hex(std::size_t bytes) {
  initialise();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex also writes a terminating zero, hence the extra character that is dropped
  // below.
  std::string text(bytes * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), raw.data(), raw.size());
  text.pop_back();
  return text;
}

std::string RandomText::alphanumeric(std::size_t length) {
  static constexpr char alphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  initialise();
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    // The 1 taken off leaves out the literal's terminating zero.
    text.push_back(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
  }
  return text;
}

}  // namespace vantorix::service
