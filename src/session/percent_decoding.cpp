/*
 * Turns percent-encoded text into bytes in one pass, then checks the finished result as UTF-8. The
 * check has to wait until the end because one character may be spread over several escapes, as in
 * "%C3%A9".
 */
#include "session/percent_decoding.h"

namespace vantorix {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> PercentDecoding::decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Counts the "%" itself: "%4" at the end leaves 2 characters and fails before anything past
    // the end is read.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%C3", 12 * 16 + 3 gives the byte 195.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

bool PercentDecoding::isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    // Only the second byte's range depends on the lead: E0 80 80 fails because 0x80 is below 0xA0.
    unsigned char min = 0x80, max = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) min = 0xA0;       // no overlong forms
      if (lead == 0xED) max = 0x9F;       // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) min = 0x90;       // no overlong forms
      if (lead == 0xF4) max = 0x8F;       // nothing past U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end fails here, which keeps the reads below in range.
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (k == 1 ? (next < min || next > max) : (next < 0x80 || next > 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace vantorix
