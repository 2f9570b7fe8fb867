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
};

// One FreeType face of one font file at one size, shared by every Font of
// that file and size (get() hands out the shared one). FreeType faces are not
// thread-safe, so each use holds the face's own lock; the library itself is
// only touched under a process-wide lock while faces are opened and closed.
class FontFace {
 public:
  // The face for a weight at a size. The first call settles each weight's
  // font: the host's, else (in a kit built with fontconfig) the system's
  // DejaVu Sans, else the copy of DejaVu Sans built into the kit.
  static std::shared_ptr<FontFace> get(FontWeight weight, double size);

  // The host's font: two files' paths, or two fonts' bytes (copied). Without
  // a bold face the regular one serves bold text too. Only before the first
  // get(); later, or without a regular face, the log says why and nothing
  // changes. A font that cannot be read is logged at the first get() and the
  // kit's own font serves instead.
  static bool setHostFont(bool isFile, std::string regular, std::string bold);

  // --- For tests ---
  // Forgets the host's font and the fonts found, as at start; faces in use
  // stay usable.
  static void resetForTesting();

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
