#include "platform/text/font_library.h"

#include <cmath>
#include <utility>

#ifdef VANTORIX_WITH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "platform/runtime/log.h"
#include "platform/runtime/no_destructor.h"
#include "platform/text/embedded_fonts.h"

namespace vantorix::platform {
namespace {

// Faces nobody but the registry uses are closed once it holds more than this.
constexpr std::size_t kRegistrySoftLimit = 64;

bool isBold(FontWeight weight) { return weight == FontWeight::Semibold || weight == FontWeight::Bold; }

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

// All weights at once, so the font configuration is loaded only once: the
// host's font, else the system's DejaVu Sans, else the kit's own copy of it.
std::map<FontWeight, FontSource> findSources(const std::optional<FontLibrary::HostFont>& host) {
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
      if (*source && !(*source)->opens()) {
        const std::string which = host->isFile ? (*source)->name : std::string("handed in");
        Log::process().write("SDK > Cannot read the font " + which + "; the kit's own font is used instead");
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

// Sizes below this would make FreeType refuse the face; above, the bitmaps
// become absurd.
double usableSize(double size) {
  if (!(size >= 1.0)) return 1.0;  // also NaN
  return std::min(size, 2048.0);
}

}  // namespace

FontLibrary& FontLibrary::process() {
  // Never destroyed: faces may be in use by other threads while the process exits.
  static NoDestructor<FontLibrary> library;
  return *library;
}

bool FontLibrary::setHostFont(bool isFile, std::string regular, std::string bold) {
  {
    std::lock_guard lock(_mutex);
    if (_sources.empty() && !regular.empty()) {
      auto share = [](std::string text) {
        return text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text));
      };
      _host = HostFont{isFile, share(std::move(regular)), share(std::move(bold))};
      return true;
    }
  }
  Log::process().write(regular.empty()
                           ? "SDK > A font needs at least its regular face; the font is not changed"
                           : "SDK > A font must be set before the kit's first text is drawn; the font is not changed");
  return false;
}

std::shared_ptr<FontFace> FontLibrary::get(FontWeight weight, double size) {
  std::lock_guard lock(_mutex);
  if (_sources.empty()) _sources = findSources(_host);
  const FontSource& source = _sources.at(weight);
  size = usableSize(size);
  auto key = std::make_pair(source.name, std::lround(size * 64.0));
  if (auto it = _faces.find(key); it != _faces.end()) return it->second;

  if (_faces.size() >= kRegistrySoftLimit) {
    for (auto it = _faces.begin(); it != _faces.end();) {
      it = it->second.use_count() == 1 ? _faces.erase(it) : std::next(it);
    }
  }
  auto face = std::make_shared<FontFace>(source, size);
  _faces.emplace(key, face);
  return face;
}

}  // namespace vantorix::platform
