/*
 * Turns the moved positions of an input event list into a smoothed density map and draws it above
 * a legend. The constructor does all the counting: it bins positions into square cells, blurs the
 * grid, and rescales it to multiples of an even spread while noting the peak. draw() only reads
 * those results, colouring each pixel by its share of the peak. The legend's height and font both
 * come from fontSize(), so they grow together with the picture.
 */
#include "touch_density.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/text/font.h"
#include "touch_trails.h"

namespace vantorix::evt {
namespace {

/// The density is worked out on a grid at most this many cells a side, so a
/// picture of 16384 pixels a side costs no more than a small one.
constexpr int maxCells = 720;

constexpr Rgb legendBackground{28, 28, 38};
constexpr Rgb legendText{235, 235, 235};

// A point on the colour scale. colour() relies on the stops being in ascending order, from 0 to 1.
struct Stop {
  double at;
  Rgb colour;
};
// Dark to light, so that more is brighter on the dark background.
constexpr Stop scale[] = {
    {0.0, {16, 16, 24}},  {0.2, {60, 18, 105}},  {0.45, {170, 40, 110}},
    {0.7, {240, 110, 40}}, {1.0, {252, 252, 190}},
};

// Weights out to three sigma on each side, scaled to add up to 1 so that blurring spreads counts
// without inflating them. A sigma of 0.5 gives radius 2 and five weights.
std::vector<double> gaussian(double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<double> weights(std::size_t(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    sum += weights[std::size_t(i + radius)] = std::exp(-0.5 * (i / sigma) * (i / sigma));
  }
  for (auto& weight : weights) weight /= sum;
  return weights;
}

/// One pass of a separable blur, along the rows or along the columns.
std::vector<double> blur(const std::vector<double>& in, int columns, int rows, bool alongRows,
                         const std::vector<double>& weights) {
  const int radius = int(weights.size() / 2);
  std::vector<double> out(in.size(), 0.0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const double value = in[std::size_t(y) * columns + x];
      // Spreading outwards from each filled cell lets empty ones be skipped, which saves work on a
      // sparse grid.
      if (value == 0.0) continue;
      for (int i = -radius; i <= radius; ++i) {
        const int tx = alongRows ? x + i : x;
        const int ty = alongRows ? y : y + i;
        // Weight that would land outside the grid is dropped, so density fades somewhat towards
        // the edges.
        if (tx < 0 || ty < 0 || tx >= columns || ty >= rows) continue;
        out[std::size_t(ty) * columns + tx] += value * weights[std::size_t(i + radius)];
      }
    }
  }
  return out;
}

Rgb mix(Rgb a, Rgb b, double t) {
  auto channel = [t](std::uint8_t from, std::uint8_t to) {
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

void fill(RgbImage& image, int left, int top, int width, int height, Rgb colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) image.setPixel(x, y, colour);
  }
}

/// Draws a line of text with its top-left corner at (left, top); `right`
/// puts its right edge there instead.
void text(RgbImage& image, const platform::Font& font, const std::string& line, int left, int top, Rgb colour,
          bool right = false) {
  const auto bitmap = font.rasterise(line);
  if (right) left -= bitmap.width;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      const int px = left + x;
      const int py = top + y;
      if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) continue;
      // Blends with what is already in the picture, so backgrounds must be filled before text is
      // drawn.
      if (const auto coverage = bitmap.at(x, y)) image.setPixel(px, py, mix(image.pixel(px, py), colour, coverage / 255.0));
    }
  }
}

std::string peakText(double peak) {
  char number[32];
  std::snprintf(number, sizeof number, peak >= 10.0 ? "%.0f" : "%.1f", peak);
  return std::string("peak ") + number + "\u00d7 an even spread";
}

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

double fontSize(int width, int height) { return std::clamp(std::min(width, height) / 32.0, 10.0, 48.0); }

}  // namespace

TouchDensity::TouchDensity(const InputEventList& list, int width, int height)
    : _width(width), _height(height), _withoutPosition(TouchTrails::count(list).withoutPosition) {
  // Rounded up so that neither side exceeds maxCells. For 540 × 960 the cell is (960 + 719) / 720
  // = 2 pixels, giving 270 × 480 cells; for a side of 16384 it is 23, giving 713.
  _cell = std::max(1, (std::max(width, height) + maxCells - 1) / maxCells);
  _columns = (width + _cell - 1) / _cell;
  _rows = (height + _cell - 1) / _cell;
  _grid.assign(std::size_t(_columns) * std::size_t(_rows), 0.0);
  for (const auto& event : list.events) {
    if (event.kind != InputEventKind::moved) continue;
    // Positions off the screen are left out of both the grid and the count; they would index
    // outside the grid.
    if (event.x < 0 || event.y < 0 || event.x > 65535 || event.y > 65535) continue;
    // 65535 is the captured screen's right or bottom edge: it falls in the last cell.
    const int x = std::min(width - 1, static_cast<int>(double(event.x) * width / 65535.0));
    const int y = std::min(height - 1, static_cast<int>(double(event.y) * height / 65535.0));
    _grid[std::size_t(y / _cell) * _columns + x / _cell] += 1.0;
    _positions += 1;
  }
  // With no positions, the even spread below would be 0 and the division by it would fill the grid
  // with NaN.
  if (_positions == 0) return;
  // A fortieth of the shorter side, converted from pixels to cells: 540 / 40 / 2 = 6.75 for a 540
  // × 960 picture. The lower limit of 0.5 keeps some smoothing on tiny pictures.
  const double sigma = std::min(width, height) / 40.0 / _cell;
  const auto weights = gaussian(std::max(sigma, 0.5));
  // A Gaussian is separable, so a pass along the rows and one along the columns equal a full
  // two-dimensional blur at far less cost.
  _grid = blur(blur(_grid, _columns, _rows, true, weights), _columns, _rows, false, weights);
  // From positions per cell to a multiple of an even spread over the screen.
  const double even = double(_positions) / (double(_columns) * _rows);
  for (auto& value : _grid) {
    // With 1296 positions on 270 × 480 cells, even is 0.01, so a blurred cell of 0.05 becomes 5,
    // five times an even spread.
    value /= even;
    _peak = std::max(_peak, value);
  }
}

double TouchDensity::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return 0.0;
  return _grid[std::size_t(y / _cell) * _columns + x / _cell];
}

Rgb TouchDensity::colour(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  for (std::size_t i = 1; i < std::size(scale); ++i) {
    if (fraction <= scale[i].at) {
      // A fraction of 0.1 lies halfway between the stops at 0.0 and 0.2, so t is 0.5 and the
      // result is {38, 17, 65}.
      const double t = (fraction - scale[i - 1].at) / (scale[i].at - scale[i - 1].at);
      return mix(scale[i - 1].colour, scale[i].colour, t);
    }
  }
  return scale[std::size(scale) - 1].colour;
}

int TouchDensity::legendHeight(int width, int height) {
  const double size = fontSize(width, height);
  return static_cast<int>(std::ceil(size * 5.2));
}

RgbImage TouchDensity::draw() const {
  const int band = legendHeight(_width, _height);
  RgbImage image(_width, _height + band, colour(0.0));
  for (int y = 0; y < _height; ++y) {
    // Colours are relative to this recording's own peak, so two pictures compare only through the
    // peak figure in the legend.
    for (int x = 0; x < _width; ++x) image.setPixel(x, y, colour(_peak > 0.0 ? at(x, y) / _peak : 0.0));
  }

  fill(image, 0, _height, _width, band, legendBackground);
  const auto font = platform::Font::systemFont(fontSize(_width, _height));
  const int size = static_cast<int>(std::lround(font.size()));
  const int margin = std::max(4, size * 2 / 3);
  const int barTop = _height + margin;
  const int barWidth = _width - 2 * margin;
  for (int x = 0; x < barWidth; ++x) {
    // The last column reaches exactly 1.0. A bar one pixel wide would divide by zero, so it takes
    // the top colour; with no room at all the loop does not run.
    fill(image, margin + x, barTop, 1, size, colour(barWidth > 1 ? double(x) / (barWidth - 1) : 1.0));
  }
  const int labels = barTop + size + margin / 3;
  text(image, font, "0", margin, labels, legendText);
  text(image, font, _positions ? peakText(_peak) : "no positions", _width - margin, labels, legendText, true);
  std::string counts = counted(_positions, "touch position", "touch positions");
  if (_withoutPosition > 0) counts += ", " + counted(_withoutPosition, "touch", "touches") + " without one";
  text(image, font, counts, margin, labels + static_cast<int>(std::ceil(font.lineHeight())), legendText);
  return image;
}

}  // namespace vantorix::evt
