/*
 * Opens fonts with FreeType, then measures and draws lines of UTF-8 text. Two locks divide the
 * work: the library's covers opening and closing faces, and each face's own covers its glyph calls
 * and its cache of widths. Measuring and drawing walk the text with the same kerning and advances,
 * so a bitmap sized by the first fits the pen positions of the second. Without a usable face,
 * metrics are estimated and bitmaps stay blank.
 */
#include "platform/text/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include "platform/runtime/no_destructor.h"
#include "platform/text/utf8.h"

namespace vantorix::platform {
namespace {

// FreeType's library, made once for the process. It is not thread-safe:
// faces are opened and closed under its lock.
struct FreeType {
  std::mutex mutex;
  FT_Library ft = nullptr;
  FreeType() {
    // A null library marks the failure; opens() and the FontFace constructor test it before
    // opening anything.
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
};

FreeType& freeType() {
  // Never destroyed: faces may be in use by other threads while the process exits.
  static NoDestructor<FreeType> library;
  return *library;
}

bool isDigit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }


}  // namespace

FontSource FontSource::file(std::string path) {
  FontSource source;
  // Copied before the next line moves the path away.
  source.name = path;
  source.path = std::move(path);
  return source;
}

FontSource FontSource::bytes(std::string_view data, std::string name) {
  FontSource source;
  // Unnamed bytes are named by their address, so that separate buffers get different names.
  source.name = name.empty() ? "bytes at " + std::to_string(reinterpret_cast<std::uintptr_t>(data.data())) : std::move(name);
  source.data = data;
  return source;
}

FT_Error FontSource::open(FT_Library ft, FT_Face* face) const {
  if (!path.empty()) return FT_New_Face(ft, path.c_str(), 0, face);
  // FreeType reads from this memory without copying it, so the bytes must outlast the face.
  return FT_New_Memory_Face(ft, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                            face);
}

bool FontSource::opens() const {
  FreeType& library = freeType();
  std::lock_guard lock(library.mutex);
  FT_Face face = nullptr;
  if (!library.ft || open(library.ft, &face) != 0) return false;
  FT_Done_Face(face);
  return true;
}

FontFace::FontFace(const FontSource& source, double size) : _bytes(source.owner), _size(size) {
  FreeType& library = freeType();
  std::unique_lock lock(library.mutex);
  if (library.ft && source.open(library.ft, &_face) == 0) {
    // Sizes are in 64ths of a point, so 12.5 becomes 800. At 72 dpi a point is one pixel, and the
    // zero width means the same as the height.
    if (FT_Set_Char_Size(_face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0)), 72, 72) != 0) {
      FT_Done_Face(_face);
      _face = nullptr;
    }
  } else {
    _face = nullptr;
  }
  lock.unlock();
  if (_face && _face->units_per_EM > 0) {
    // Font units to points: with 2048 units per em at size 16, an ascender of 1536 gives 12. These
    // come from the unrounded design values, and the descender is normally negative.
    double scale = size / _face->units_per_EM;
    _ascender = _face->ascender * scale;
    _descender = _face->descender * scale;
  } else {
    // Estimates of a typical sans face, so that layout still works.
    _ascender = 0.93 * size;
    _descender = -0.24 * size;
  }
}

FontFace::~FontFace() {
  if (!_face) return;
  FreeType& library = freeType();
  std::lock_guard lock(library.mutex);
  // Runs before the members are destroyed, so _bytes still holds the font's memory while FreeType
  // closes the face.
  FT_Done_Face(_face);
}

// The caller holds _mutex and has checked that _face is not null.
double FontFace::kerningLocked(FT_UInt left, FT_UInt right, char32_t leftCp, char32_t rightCp,
                               bool monospacedDigits) const {
  if (!FT_HAS_KERNING(_face)) return 0.0;
  // One digit in the pair is enough to drop kerning, so a changing number does not shift its
  // neighbours either.
  if (monospacedDigits && (isDigit(leftCp) || isDigit(rightCp))) return 0.0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(_face, left, right, FT_KERNING_UNFITTED, &delta) != 0) return 0.0;
  // The offset comes in 64ths of a pixel: -96 gives -1.5.
  return delta.x / 64.0;
}

double FontFace::measureWidthLocked(std::string_view utf8, bool monospacedDigits) {
  std::u32string text = decodeUtf8(utf8);
  // The estimate goes by code points, not bytes: ten characters at size 20 give 110.
  if (!_face) return 0.55 * _size * static_cast<double>(text.size());
  double width = 0.0;
  FT_UInt previous = 0;
  char32_t previousCp = 0;
  for (char32_t cp : text) {
    FT_UInt glyph = FT_Get_Char_Index(_face, cp);
    // Index 0 is the missing glyph and also the value at the start of the text; neither is kerned.
    if (previous && glyph) width += kerningLocked(previous, glyph, previousCp, cp, monospacedDigits);
    FT_Fixed advance = 0;
    // Unhinted, scaled advance in 16.16.
    if (FT_Get_Advance(_face, glyph, FT_LOAD_NO_HINTING, &advance) == 0) width += advance / 65536.0;
    previous = glyph;
    previousCp = cp;
  }
  return width;
}

Size FontFace::measure(std::string_view utf8, bool monospacedDigits) {
  std::string key;
  key.reserve(utf8.size() + 1);
  // The flag is part of the key because the same text may have two widths.
  key.push_back(monospacedDigits ? 'm' : 'p');
  key.append(utf8);

  std::lock_guard lock(_mutex);
  if (auto it = _recentIndex.find(key); it != _recentIndex.end()) {
    // Splicing moves the entry to the front without invalidating the iterator held in
    // _recentIndex.
    _recent.splice(_recent.begin(), _recent, it->second);
    return {it->second->second, lineHeight()};
  }
  double width = measureWidthLocked(utf8, monospacedDigits);
  _recent.emplace_front(key, width);
  _recentIndex.emplace(std::move(key), _recent.begin());
  if (_recent.size() > kCacheCapacity) {
    // The index entry goes first, as its key is read from the list node about to be removed.
    _recentIndex.erase(_recent.back().first);
    _recent.pop_back();
  }
  return {width, lineHeight()};
}

TextBitmap FontFace::rasterise(std::string_view utf8, bool monospacedDigits) {
  // Measured before locking: measure() takes the same non-recursive mutex, so calling it under the
  // lock would deadlock.
  Size size = measure(utf8, monospacedDigits);
  TextBitmap bitmap;
  bitmap.width = static_cast<int>(std::ceil(size.width));
  bitmap.height = static_cast<int>(std::ceil(size.height));
  bitmap.baseline = _ascender;
  bitmap.coverage.assign(static_cast<std::size_t>(bitmap.width) * bitmap.height, 0);
  if (!_face || bitmap.width == 0 || bitmap.height == 0) return bitmap;

  std::lock_guard lock(_mutex);
  std::u32string text = decodeUtf8(utf8);
  double pen = 0.0;
  FT_UInt previous = 0;
  char32_t previousCp = 0;
  const int baselineRow = static_cast<int>(std::lround(_ascender));
  for (char32_t cp : text) {
    FT_UInt glyph = FT_Get_Char_Index(_face, cp);
    if (previous && glyph) pen += kerningLocked(previous, glyph, previousCp, cp, monospacedDigits);
    FT_Fixed advance = 0;
    if (FT_Get_Advance(_face, glyph, FT_LOAD_NO_HINTING, &advance) != 0) advance = 0;
    previous = glyph;
    previousCp = cp;

    // The whole part of the pen picks the column and the rest shifts the outline: a pen at 10.25
    // gives column 10 and a shift of 16/64 pixel.
    double originX = std::floor(pen);
    double fraction = pen - originX;
    // Moved on before the glyph is loaded, so one that cannot be drawn still keeps its space.
    pen += advance / 65536.0;
    if (FT_Load_Glyph(_face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) continue;
    FT_GlyphSlot slot = _face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    // Place the outline at the pen's fractional position before rendering.
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround(fraction * 64.0)), 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& glyphBitmap = slot->bitmap;
    int left = static_cast<int>(originX) + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline while rows count down: baseline row 15 and a top
    // of 11 start the glyph at row 4.
    int top = baselineRow - slot->bitmap_top;
    for (unsigned row = 0; row < glyphBitmap.rows; ++row) {
      int y = top + static_cast<int>(row);
      // Glyphs may reach outside their advance or the line height; pixels beyond the bitmap are
      // cut off.
      if (y < 0 || y >= bitmap.height) continue;
      // Rows are pitch bytes apart, which may differ from the glyph's width.
      const unsigned char* src = glyphBitmap.buffer + static_cast<std::ptrdiff_t>(row) * glyphBitmap.pitch;
      for (unsigned col = 0; col < glyphBitmap.width; ++col) {
        int x = left + static_cast<int>(col);
        if (x < 0 || x >= bitmap.width) continue;
        auto& dst = bitmap.coverage[static_cast<std::size_t>(y) * bitmap.width + x];
        // Overlapping glyphs add up and saturate: 200 over 100 gives 255 instead of wrapping to
        // 44.
        dst = static_cast<std::uint8_t>(std::min(255, dst + src[col]));
      }
    }
  }
  return bitmap;
}

}  // namespace vantorix::platform
