/*
 * Walks UTF-8 text one code point at a time. The public functions share one reader that reports
 * how many bytes it used, and each loops on that length, so decoding, counting, trimming and
 * validation agree on where a code point starts. The reader uses at least one byte per call, which
 * is what ends the loops.
 */
#include "platform/text/utf8.h"

namespace vantorix::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at `i`, returns its length in bytes (at least 1).
std::size_t readOne(std::string_view s, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length;
  char32_t cp;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    out = kReplacement;
    return 1;
  }
  // A sequence cut off by the end of the text uses up just its lead byte, and the bytes after it
  // are read again on their own: E2 82 at the end gives two U+FFFD.
  if (i + length > s.size()) {
    out = kReplacement;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      out = kReplacement;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out = kReplacement;
    return 1;
  }
  out = cp;
  return length;
}

}  // namespace

std::u32string decodeUtf8(std::string_view utf8) {
  std::u32string result;
  result.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += readOne(utf8, i, cp);
    result.push_back(cp);
  }
  return result;
}

std::size_t utf8CodepointCount(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++count) {
    char32_t cp;
    i += readOne(utf8, i, cp);
  }
  return count;
}

std::string_view utf8DropLast(std::string_view utf8) {
  // Stays 0 for empty text and for a single code point, so both give an empty view.
  std::size_t last = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    last = i;
    char32_t cp;
    i += readOne(utf8, i, cp);
  }
  return utf8.substr(0, last);
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    // The test is on the length, not on the code point, because a genuine U+FFFD in the text (EF
    // BF BD) is valid and reads as three bytes.
    const std::size_t length = readOne(bytes, i, cp);
    // Only a malformed sequence reads as one byte at or above 0x80.
    if (length == 1 && static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace vantorix::platform
