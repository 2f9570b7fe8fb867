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

#include "platform/text/font.h"
#include "platform/text/text_bitmap.h"
#include "platform/ui/geometry.h"

namespace vantorix::platform {

// One FreeType face of one font file at one size, shared by every Font of
// that file and size (get() hands out the shared one). FreeType faces are not
// thread-safe, so each use holds the face's own lock; the library itself is
// only touched under a process-wide lock while faces are opened and closed.
class FontFace {
 public:
  static std::shared_ptr<FontFace> get(FontWeight weight, double size);

  FontFace(const std::string& file, double size);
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
