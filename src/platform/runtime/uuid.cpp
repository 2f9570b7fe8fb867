/*
 * Draws 16 random bytes, stamps the version and variant bits over them and writes the result as
 * hexadecimal text.
 */
#include "platform/runtime/uuid.h"

#include "platform/runtime/random_source.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>

namespace vantorix::platform {

std::string Uuid::generate() {
  std::array<unsigned char, 16> id{};
  if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1) {
    // OpenSSL could not seed itself; the operating system's source still can.
    auto source = RandomSource::system();
    // Each draw gives 32 bits, of which the low eight are kept.
    for (auto& byte : id) byte = static_cast<unsigned char>(source->next());
  }
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // the standard variant

  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Dashes before these bytes give groups of 8-4-4-4-12 digits, 32 digits and 4 dashes in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[id[i] >> 4];
    text += digits[id[i] & 0x0F];
  }
  return text;
}

}  // namespace vantorix::platform
