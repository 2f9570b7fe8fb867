#include "platform/runtime/base64.h"

#include <string>

#include <openssl/evp.h>

namespace vantorix::platform {

namespace {

bool inAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::vector<std::uint8_t> Base64::decode(std::string_view text) {
  // The decoder takes whole groups of four characters of its alphabet only.
  std::string groups;
  groups.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '=') break;
    if (inAlphabet(c)) groups.push_back(c);
  }
  // A single character left over carries no whole byte.
  if (groups.size() % 4 == 1) groups.pop_back();
  const std::size_t padding = (4 - groups.size() % 4) % 4;
  groups.append(padding, '=');
  std::vector<std::uint8_t> out(groups.size() / 4 * 3);
  const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(groups.data()),
                                      static_cast<int>(groups.size()));
  if (written < 0) return {};
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace vantorix::platform
