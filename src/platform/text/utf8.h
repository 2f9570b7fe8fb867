#pragma once

#include <string>
#include <string_view>

namespace vantorix::platform {

// UTF-8 helpers for the text engine and the text fields. Malformed input is
// never an error: each byte that does not start a well-formed sequence reads
// as U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
std::size_t utf8CodepointCount(std::string_view utf8);
// `utf8` without its last code point (a malformed tail counts as one).
std::string_view utf8DropLast(std::string_view utf8);
// Well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

}  // namespace vantorix::platform
