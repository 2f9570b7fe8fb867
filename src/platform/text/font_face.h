#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/graphics/geometry.h"
#include "platform/text/font.h"
#include "platform/text/text_bitmap.h"

namespace vantorix::platform {

// Where a face's font comes from: a file, or bytes that outlive every face
// made from them. The name tells sources apart in the face registry.
struct FontSource {
  std::string name;
  std::string path;       // a file, when not empty
  std::string_view data;  // else these bytes
  std::shared_ptr<const std::string> owner;  // holds data, when the source owns it

  static FontSource file(std::string path);
  static FontSource bytes(std::string_view data, std::string name = {});
  FT_Error open(FT_Library ft, FT_Face* face) const;
  // Whether FreeType can open it.
  bool opens() const;
};

// One FreeType face of one font file at one size, shared by every Font of
// that file and size (a FontLibrary hands out the shared one). FreeType faces
// are not thread-safe, so each use holds the face's own lock; FreeType's
// library, one for the process, is only touched under its own lock while
// faces are opened and closed.
class FontFace {
 public:
  FontFace(const FontSource& source, double size);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  double ascender() const { return _ascender; }
  double descender() const { return _descender; }
  double lineHeight() const { return _ascender - _descender; }

  Size measure(std::string_view utf8, bool monospacedDigits);
  TextBitmap rasterise(std::string_view utf8, bool monospacedDigits);

 private:
  double measureWidthLocked(std::string_view utf8, bool monospacedDigits);
  double kerningLocked(FT_UInt left, FT_UInt right, char32_t leftCp, char32_t rightCp,
                       bool monospacedDigits) const;

  std::mutex _mutex;
  std::shared_ptr<const std::string> _bytes;  // a memory face's font, kept while the face lives
  FT_Face _face = nullptr;
  double _size;
  double _ascender = 0.0;
  double _descender = 0.0;

  // Least recently used measurements; the key is a flag byte and the text.
  static constexpr std::size_t kCacheCapacity = 64;
  std::list<std::pair<std::string, double>> _recent;
  std::unordered_map<std::string, std::list<std::pair<std::string, double>>::iterator> _recentIndex;
};

}  // namespace vantorix::platform
