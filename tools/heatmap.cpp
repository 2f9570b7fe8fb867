/*
 * Draws the moved records of an input event list as coloured dots joined by lines, and works out a
 * picture size to suit the recording. draw() feeds the records in file order to a TouchTrails,
 * which says whether a position joins the one before it, and keeps the last point of each marker
 * itself. Lines are clipped and then stamped as overlapping discs. The count of touches without a
 * position goes on last, so it lies over the trails.
 */
#include "heatmap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "touch_trails.h"

namespace vantorix::evt {
namespace {

struct Point {
  double x;
  double y;
};

constexpr int dotRadius = 3;

void stamp(RgbImage& image, double x, double y, int radius, Rgb colour) {
  // This test and the next one run before the casts below, because converting a double that is not
  // finite or does not fit an int64_t is undefined. The second also skips discs wholly outside the
  // picture.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (x < -radius - 1 || y < -radius - 1 || x > image.width() + radius + 1 || y > image.height() + radius + 1) return;
  const auto cx = static_cast<std::int64_t>(std::floor(x));
  const auto cy = static_cast<std::int64_t>(std::floor(y));
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= radius * radius) image.setPixel(cx + dx, cy + dy, colour);
    }
  }
}

/// Cuts the segment a–b to the picture (Liang–Barsky); false when none of it is inside.
bool clip(Point& a, Point& b, double width, double height) {
  // t0 and t1 bound the part of the segment still inside, as fractions of the way from a to b.
  // Each of the four edges, left, right, top and bottom, can only narrow it.
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x, width - a.x, a.y, height - a.y};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it is either wholly outside it or not limited by
    // it; dividing by p[i] would be meaningless.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p enters through the edge and raises t0, a positive one leaves and lowers t1.
    // From (-10, 5) to (10, 5) in a picture 20 wide, the left edge gives t = -10 / -20 = 0.5, so a
    // becomes (0, 5) and b stays.
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  // b is set first because both results are computed from the original a.
  b = {a.x + t1 * dx, a.y + t1 * dy};
  a = {a.x + t0 * dx, a.y + t0 * dy};
  return true;
}

void line(RgbImage& image, Point a, Point b, Rgb colour) {
  if (!clip(a, b, image.width(), image.height())) return;
  const double length = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
  // Steps of at most one pixel along the longer axis leave no gaps. The minimum of 1 keeps the
  // division below valid when both ends coincide. Clipping first bounds the number of steps by the
  // picture's size.
  const int steps = std::max(1, static_cast<int>(std::ceil(length)));
  for (int i = 0; i <= steps; ++i) {
    const double t = double(i) / steps;
    stamp(image, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 1, colour);
  }
}

// Digits 0 to 9, five pixels wide and seven high; bit 4 is the leftmost column.
constexpr std::uint8_t digitRows[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

/// A ring, the mark of a touch's end, and the number beside it, in the top-left corner.
void drawCount(RgbImage& image, std::uint64_t count, Rgb colour) {
  constexpr int margin = 8;
  constexpr int scale = 3;
  constexpr int ring = 9;
  for (int dy = -ring; dy <= ring; ++dy) {
    for (int dx = -ring; dx <= ring; ++dx) {
      const int d2 = dx * dx + dy * dy;
      if (d2 <= ring * ring && d2 >= (ring - 2) * (ring - 2)) {
        image.setPixel(margin + ring + dx, margin + 3 * scale + dy + 1, colour);
      }
    }
  }
  int x = margin + 2 * ring + 4 * scale;
  for (char digit : std::to_string(count)) {
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (!(digitRows[digit - '0'][row] & (0x10 >> column))) continue;
        // Each set bit of the glyph becomes a scale × scale block: i % scale is the column in it
        // and i / scale the row.
        for (int i = 0; i < scale * scale; ++i) {
          image.setPixel(x + column * scale + i % scale, margin + row * scale + i / scale, colour);
        }
      }
    }
    x += 6 * scale;
  }
}

}  // namespace

Rgb Heatmap::markerColour(std::int32_t marker) {
  static constexpr Rgb palette[10] = {
      {230, 25, 75},  {60, 180, 75},  {255, 225, 25}, {67, 99, 216},  {245, 130, 49},
      {145, 30, 180}, {66, 212, 244}, {240, 50, 230}, {191, 239, 69}, {250, 190, 212},
  };
  if (marker >= 0 && marker < 10) return palette[marker];
  if (marker == -1) return {240, 240, 240};
  return {128, 128, 128};
}

bool Heatmap::isLandscape(const InputEventList& list) {
  std::uint64_t landscape = 0;
  std::uint64_t portrait = 0;
  for (const auto& event : list.events) {
    if (event.kind != InputEventKind::moved) continue;
    (event.landscape == 1 ? landscape : portrait) += 1;
  }
  // A tie, or a list with no moved records, counts as portrait.
  return landscape > portrait;
}

std::uint64_t Heatmap::touchesWithoutPosition(const InputEventList& list) {
  return TouchTrails::count(list).withoutPosition;
}

std::pair<int, int> Heatmap::canvasSize(const InputEventList& list, std::optional<int> width,
                                        std::optional<int> height, std::optional<std::pair<int, int>> screen) {
  const bool landscape = isLandscape(list);
  if (!screen) {
    int w = defaultWidth;
    int h = defaultHeight;
    if (landscape) std::swap(w, h);
    return {width.value_or(w), height.value_or(h)};
  }
  // The screen's shape, turned to the recorded orientation; a missing side follows it.
  auto [sw, sh] = *screen;
  // A square screen has no orientation and is left alone. A 1080 × 1920 screen with a landscape
  // recording becomes 1920 × 1080, so a given width of 960 yields a height of 540.
  if ((sw > sh) != landscape && sw != sh) std::swap(sw, sh);
  const auto follow = [](int side, int from, int to) {
    return std::clamp(static_cast<int>(std::lround(double(side) * to / from)), 1, maxSide);
  };
  if (width && height) return {*width, *height};
  if (width) return {*width, follow(*width, sw, sh)};
  if (height) return {follow(*height, sh, sw), *height};
  const int longest = defaultHeight;
  return sw >= sh ? std::pair{longest, follow(longest, sw, sh)} : std::pair{follow(longest, sh, sw), longest};
}

RgbImage Heatmap::draw(const InputEventList& list, int width, int height) {
  RgbImage image(width, height, background);
  TouchTrails trails;
  std::map<std::int32_t, Point> trailEnds;
  for (const auto& event : list.events) {
    // Ended records must reach trails too, so this call comes before the filter on kind; skipping
    // them would upset both the joins and the count read after the loop.
    const auto step = trails.next(event);
    if (event.kind != InputEventKind::moved) continue;
    const Point point{double(event.x) * width / 65535.0, double(event.y) * height / 65535.0};
    const Rgb colour = markerColour(event.marker);
    // line() clips its own copies, so the stored trail end keeps its true position even outside
    // the picture, and the next segment leaves in the right direction.
    if (step == TouchTrails::Step::joins) line(image, trailEnds[event.marker], point, colour);
    trailEnds[event.marker] = point;
    // 65535 is the captured screen's right or bottom edge: draw it on the last pixel.
    stamp(image, point.x == width ? width - 0.5 : point.x, point.y == height ? height - 0.5 : point.y, dotRadius,
          colour);
  }
  if (const auto count = trails.counts().withoutPosition; count > 0) drawCount(image, count, countColour);
  return image;
}

}  // namespace vantorix::evt
