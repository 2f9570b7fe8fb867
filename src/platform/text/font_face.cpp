#include "platform/text/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#ifdef VANTORIX_WITH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include "platform/runtime/log.h"
#include "platform/runtime/no_destructor.h"
#include "platform/text/embedded_fonts.h"
#include "platform/text/utf8.h"

namespace vantorix::platform {
namespace {

// Faces nobody but the registry uses are closed once it holds more than this.
constexpr std::size_t kRegistrySoftLimit = 64;

bool isBold(FontWeight weight) { return weight == FontWeight::Semibold || weight == FontWeight::Bold; }

// What the host handed in: a file's path or a font's bytes, per face. Bytes
// are shared with the faces made from them, which may outlive a reset.
struct HostFont {
  bool isFile = false;
  std::shared_ptr<const std::string> regular, bold;
};

// The FreeType library and the face registry, behind one lock.
struct Library {
  std::mutex mutex;
  FT_Library ft = nullptr;
  bool triedInit = false;
  std::optional<HostFont> host;
  std::map<FontWeight, FontSource> sources;
  std::map<std::pair<std::string, long>, std::shared_ptr<FontFace>> faces;
};

Library& library() {
  // Never destroyed: faces may be in use by other threads while the process exits.
  static NoDestructor<Library> lib;
  return *lib;
}

#ifdef VANTORIX_WITH_FONTCONFIG
int fontconfigWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::Regular: return FC_WEIGHT_REGULAR;
    case FontWeight::Medium: return FC_WEIGHT_MEDIUM;
    case FontWeight::Semibold: return FC_WEIGHT_DEMIBOLD;
    case FontWeight::Bold: return FC_WEIGHT_BOLD;
  }
  return FC_WEIGHT_REGULAR;
}

// Asks fontconfig for the system's DejaVu Sans at a weight; empty when it has
// none (another family it offers instead would change the kit's pictures).
std::string systemFile(FcConfig* config, FontWeight weight) {
  std::string file;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, fontconfigWeight(weight));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  if (match) {
    FcChar8* family = nullptr;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family &&
        std::string_view(reinterpret_cast<const char*>(family)) == "DejaVu Sans" &&
        FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
      file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}
#endif

bool opens(FT_Library ft, const FontSource& source) {
  FT_Face face = nullptr;
  if (!ft || source.open(ft, &face) != 0) return false;
  FT_Done_Face(face);
  return true;
}

// All weights at once, so the font configuration is loaded only once: the
// host's font, else the system's DejaVu Sans, else the kit's own copy of it.
std::map<FontWeight, FontSource> findSources(FT_Library ft, const std::optional<HostFont>& host) {
  std::map<FontWeight, FontSource> sources;
  std::optional<FontSource> hostRegular, hostBold;
  if (host) {
    auto make = [&](const std::shared_ptr<const std::string>& what) {
      if (host->isFile) return FontSource::file(*what);
      FontSource source = FontSource::bytes(*what);
      source.owner = what;
      return source;
    };
    hostRegular = make(host->regular);
    if (host->bold) hostBold = make(host->bold);
    for (auto* source : {&hostRegular, &hostBold}) {
      if (*source && !opens(ft, **source)) {
        Log::process().write("SDK > Cannot read the font " + (host->isFile ? (*source)->name : std::string("handed in")) +
                   "; the kit's own font is used instead");
        source->reset();
      }
    }
    // A regular face alone serves bold text too.
    if (hostRegular && !host->bold) hostBold = hostRegular;
  }
#ifdef VANTORIX_WITH_FONTCONFIG
  // A configuration of its own, released afterwards: the library's global
  // one is never freed and shows up as a leak.
  FcConfig* config = nullptr;
  if (!hostRegular || !hostBold) config = FcInitLoadConfigAndFonts();
#endif
  for (FontWeight weight : {FontWeight::Regular, FontWeight::Medium, FontWeight::Semibold, FontWeight::Bold}) {
    const bool bold = isBold(weight);
    if (const auto& chosen = bold ? hostBold : hostRegular) {
      sources.emplace(weight, *chosen);
      continue;
    }
#ifdef VANTORIX_WITH_FONTCONFIG
    if (config) {
      if (std::string file = systemFile(config, weight); !file.empty()) {
        sources.emplace(weight, FontSource::file(std::move(file)));
        continue;
      }
    }
#endif
    sources.emplace(weight, FontSource::bytes(bold ? EmbeddedFonts::bold() : EmbeddedFonts::regular(),
                                              bold ? "built-in bold" : "built-in regular"));
  }
#ifdef VANTORIX_WITH_FONTCONFIG
  if (config) FcConfigDestroy(config);
#endif
  return sources;
}

bool isDigit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

// Sizes below this would make FreeType refuse the face; above, the bitmaps
// become absurd.
double usableSize(double size) {
  if (!(size >= 1.0)) return 1.0;  // also NaN
  return std::min(size, 2048.0);
}

}  // namespace

FontSource FontSource::file(std::string path) {
  FontSource source;
  source.name = path;
  source.path = std::move(path);
  return source;
}

FontSource FontSource::bytes(std::string_view data, std::string name) {
  FontSource source;
  source.name = name.empty() ? "bytes at " + std::to_string(reinterpret_cast<std::uintptr_t>(data.data())) : std::move(name);
  source.data = data;
  return source;
}

FT_Error FontSource::open(FT_Library ft, FT_Face* face) const {
  if (!path.empty()) return FT_New_Face(ft, path.c_str(), 0, face);
  return FT_New_Memory_Face(ft, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                            face);
}

bool FontFace::setHostFont(bool isFile, std::string regular, std::string bold) {
  auto& lib = library();
  {
    std::lock_guard lock(lib.mutex);
    if (lib.sources.empty() && !regular.empty()) {
      auto share = [](std::string text) {
        return text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
      };
      lib.host = HostFont{isFile, share(std::move(regular)), share(std::move(bold))};
      return true;
    }
  }
  Log::process().write(regular.empty() ? "SDK > A font needs at least its regular face; the font is not changed"
                             : "SDK > A font must be set before the kit's first text is drawn; the font is not changed");
  return false;
}

void FontFace::resetForTesting() {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  lib.host.reset();
  lib.sources.clear();
  lib.faces.clear();
}

std::shared_ptr<FontFace> FontFace::get(FontWeight weight, double size) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  if (!lib.triedInit) {
    lib.triedInit = true;
    if (FT_Init_FreeType(&lib.ft) != 0) lib.ft = nullptr;
  }
  if (lib.sources.empty()) lib.sources = findSources(lib.ft, lib.host);
  const FontSource& source = lib.sources.at(weight);
  size = usableSize(size);
  auto key = std::make_pair(source.name, std::lround(size * 64.0));
  if (auto it = lib.faces.find(key); it != lib.faces.end()) return it->second;

  if (lib.faces.size() >= kRegistrySoftLimit) {
    for (auto it = lib.faces.begin(); it != lib.faces.end();) {
      it = it->second.use_count() == 1 ? lib.faces.erase(it) : std::next(it);
    }
  }
  auto face = std::make_shared<FontFace>(source, size);
  lib.faces.emplace(key, face);
  return face;
}

// Called with the library lock held (from get()), or by a test on its own
// source before any other face exists.
FontFace::FontFace(const FontSource& source, double size) : _bytes(source.owner), _size(size) {
  FT_Library ft = library().ft;
  if (ft && source.open(ft, &_face) == 0) {
    if (FT_Set_Char_Size(_face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64.0)), 72, 72) != 0) {
      FT_Done_Face(_face);
      _face = nullptr;
    }
  } else {
    _face = nullptr;
  }
  if (_face && _face->units_per_EM > 0) {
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
  // The registry holds every face, and lets go of one only inside get() with
  // the library lock held, so closing here is serialised with opening.
  if (_face) FT_Done_Face(_face);
}

double FontFace::kerningLocked(FT_UInt left, FT_UInt right, char32_t leftCp, char32_t rightCp,
                               bool monospacedDigits) const {
  if (!FT_HAS_KERNING(_face)) return 0.0;
  if (monospacedDigits && (isDigit(leftCp) || isDigit(rightCp))) return 0.0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(_face, left, right, FT_KERNING_UNFITTED, &delta) != 0) return 0.0;
  return delta.x / 64.0;
}

double FontFace::measureWidthLocked(std::string_view utf8, bool monospacedDigits) {
  std::u32string text = decodeUtf8(utf8);
  if (!_face) return 0.55 * _size * static_cast<double>(text.size());
  double width = 0.0;
  FT_UInt previous = 0;
  char32_t previousCp = 0;
  for (char32_t cp : text) {
    FT_UInt glyph = FT_Get_Char_Index(_face, cp);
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
  key.push_back(monospacedDigits ? 'm' : 'p');
  key.append(utf8);

  std::lock_guard lock(_mutex);
  if (auto it = _recentIndex.find(key); it != _recentIndex.end()) {
    _recent.splice(_recent.begin(), _recent, it->second);
    return {it->second->second, lineHeight()};
  }
  double width = measureWidthLocked(utf8, monospacedDigits);
  _recent.emplace_front(key, width);
  _recentIndex.emplace(std::move(key), _recent.begin());
  if (_recent.size() > kCacheCapacity) {
    _recentIndex.erase(_recent.back().first);
    _recent.pop_back();
  }
  return {width, lineHeight()};
}

TextBitmap FontFace::rasterise(std::string_view utf8, bool monospacedDigits) {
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

    double originX = std::floor(pen);
    double fraction = pen - originX;
    pen += advance / 65536.0;
    if (FT_Load_Glyph(_face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) continue;
    FT_GlyphSlot slot = _face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    // Place the outline at the pen's fractional position before rendering.
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround(fraction * 64.0)), 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& glyphBitmap = slot->bitmap;
    int left = static_cast<int>(originX) + slot->bitmap_left;
    int top = baselineRow - slot->bitmap_top;
    for (unsigned row = 0; row < glyphBitmap.rows; ++row) {
      int y = top + static_cast<int>(row);
      if (y < 0 || y >= bitmap.height) continue;
      const unsigned char* src = glyphBitmap.buffer + static_cast<std::ptrdiff_t>(row) * glyphBitmap.pitch;
      for (unsigned col = 0; col < glyphBitmap.width; ++col) {
        int x = left + static_cast<int>(col);
        if (x < 0 || x >= bitmap.width) continue;
        auto& dst = bitmap.coverage[static_cast<std::size_t>(y) * bitmap.width + x];
        dst = static_cast<std::uint8_t>(std::min(255, dst + src[col]));
      }
    }
  }
  return bitmap;
}

}  // namespace vantorix::platform
