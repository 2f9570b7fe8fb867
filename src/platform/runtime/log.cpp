#include "platform/runtime/log.h"

#include "platform/platform.h"
#include "platform/text/utf8.h"

#include <cstdio>
#include <string>

namespace vantorix::platform {

std::string Log::printable(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A character beyond ASCII stays whole unless it is a C1 control
    // (U+0080 to U+009F, C2 80 to C2 9F); a stray byte is escaped alone.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::string_view character = text.substr(i, length);
    const bool control = c == 0xC2 && character.size() == 2 && static_cast<unsigned char>(character[1]) < 0xA0;
    if (length > 1 && character.size() == length && !control && isValidUtf8(character)) {
      out += character;
      i += length;
      continue;
    }
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0xF];
    ++i;
  }
  return out;
}

Log& Log::process() { return Platform::process().log(); }

void Log::write(std::string_view line) {
  std::string text = printable(line);
  {
    std::lock_guard lock(_mutex);
    for (auto& [token, sink] : _sinks) sink(text);
  }
  if (_standardError) {
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

int Log::addSink(Sink sink) {
  std::lock_guard lock(_mutex);
  _sinks.emplace(_next, std::move(sink));
  return _next++;
}

void Log::removeSink(int token) {
  std::lock_guard lock(_mutex);
  _sinks.erase(token);
}

}  // namespace vantorix::platform
