#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/text/text_bitmap.h"

namespace vantorix::platform {

class FontFace;

enum class FontWeight { Regular, Medium, Semibold, Bold };

// A font of one size and weight: the host's face, else DejaVu Sans (the
// system's through fontconfig, else the kit's own copy), measured and drawn with FreeType at one pixel per point, so the
// sizes the kit lays out with are the sizes the backend draws.
//
// A cheap value: copies share one FreeType face, and faces are shared per
// (file, size) across the process. Every member is safe to call from any
// thread. A face that cannot be loaded gives estimated metrics and blank
// bitmaps rather than failing.
class Font {
 public:
  static Font systemFont(double size, FontWeight weight = FontWeight::Regular);
  // The system font whose digits all have one advance, so changing numbers
  // keep their width. DejaVu Sans's digits already share one advance; this
  // font also leaves out kerning between digits so that stays true in a line.
  static Font monospacedDigitSystemFont(double size, FontWeight weight = FontWeight::Regular);

  double size() const { return _size; }
  FontWeight weight() const { return _weight; }
  bool hasMonospacedDigits() const { return _monospacedDigits; }
  // The same face and weight at another size.
  Font withSize(double size) const;

  // Distances from the baseline, in points: ascender above (positive),
  // descender below (negative); the line height is their difference.
  double ascender() const;
  double descender() const;
  double lineHeight() const;

  // Width: the sum of the advances with kerning; height: the line height.
  // Recent results are cached, so measuring the same text again is cheap.
  Size measure(std::string_view utf8) const;
  TextBitmap rasterise(std::string_view utf8) const;
  // Greedy word wrap into lines no wider than `maxWidth` where possible
  // (a single word wider than that gets a line of its own); "\n" breaks too.
  std::vector<std::string> wrap(std::string_view utf8, double maxWidth) const;

  friend bool operator==(const Font& a, const Font& b) {
    return a._size == b._size && a._weight == b._weight && a._monospacedDigits == b._monospacedDigits;
  }

 private:
  Font(std::shared_ptr<FontFace> face, double size, FontWeight weight, bool monospacedDigits);

  std::shared_ptr<FontFace> _face;
  double _size;
  FontWeight _weight;
  bool _monospacedDigits;
};

}  // namespace vantorix::platform
