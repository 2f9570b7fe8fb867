/*
 * Pairs a shared face with a size, a weight and a digit flag, and passes metrics, measuring and
 * drawing on to that face. The ordinary and monospaced-digit fonts ask the library for the same
 * face; only the flag handed over with each call differs. Wrapping is built here on top of
 * measure().
 */
#include "platform/text/font.h"

#include "platform/text/font_library.h"
#include "platform/text/utf8.h"

namespace vantorix::platform {

Font::Font(std::shared_ptr<FontFace> face, double size, FontWeight weight, bool monospacedDigits)
    : _face(std::move(face)), _size(size), _weight(weight), _monospacedDigits(monospacedDigits) {}

Font Font::systemFont(double size, FontWeight weight) {
  return Font(FontLibrary::process().get(weight, size), size, weight, false);
}

Font Font::monospacedDigitSystemFont(double size, FontWeight weight) {
  return Font(FontLibrary::process().get(weight, size), size, weight, true);
}

Font Font::withSize(double size) const {
  return Font(FontLibrary::process().get(_weight, size), size, _weight, _monospacedDigits);
}

double Font::ascender() const { return _face->ascender(); }
double Font::descender() const { return _face->descender(); }
double Font::lineHeight() const { return _face->lineHeight(); }

Size Font::measure(std::string_view utf8) const { return _face->measure(utf8, _monospacedDigits); }

TextBitmap Font::rasterise(std::string_view utf8) const { return _face->rasterise(utf8, _monospacedDigits); }

std::vector<std::string> Font::wrap(std::string_view utf8, double maxWidth) const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = utf8.find('\n', start);
    std::string_view paragraph = utf8.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string line;
    std::size_t i = 0;
    // The bound is inclusive so that a trailing space yields one last empty word: "a " stays "a "
    // when it fits. An empty paragraph passes once and leaves an empty line.
    while (i <= paragraph.size()) {
      std::size_t space = paragraph.find(' ', i);
      if (space == std::string_view::npos) space = paragraph.size();
      std::string_view word = paragraph.substr(i, space - i);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      // The whole candidate is measured, so kerning and the joining space count. An empty line
      // takes its word unmeasured, which is how an overlong word gets its own line.
      if (!line.empty() && measure(candidate).width > maxWidth) {
        lines.push_back(std::move(line));
        line = std::string(word);
      } else {
        line = std::move(candidate);
      }
      i = space + 1;
    }
    // Pushed even when empty, so "a\n" gives "a" and "", and empty text gives one empty line.
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace vantorix::platform
