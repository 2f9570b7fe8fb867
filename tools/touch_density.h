#pragma once

#include <cstdint>
#include <vector>

#include "input_event_reader.h"
#include "rgb_image.h"

namespace vantorix::evt {

/// Where the fingers were, as a density rather than as trails: on thousands
/// of touches trails pile up into a scribble, while a density still shows
/// where the player's fingers spent their time.
///
/// Every touch moved position on the captured screen counts once, spread by
/// a Gaussian kernel about a fingertip wide (a fortieth of the picture's
/// shorter side). The density is told relative to an even spread of the same
/// positions over the whole screen: 1 is where an even spread would be, 10
/// is ten times as dense. A legend band below the picture gives the colour
/// scale from 0 to the peak, the number of positions and of the touches that
/// had none.
class TouchDensity {
 public:
  /// Positions outside the captured screen are left out.
  TouchDensity(const InputEventList& list, int width, int height);

  /// The density relative to an even spread at the pixel's centre.
  double at(int x, int y) const;
  double peak() const { return _peak; }
  std::uint64_t positions() const { return _positions; }
  /// Touches that ended without a position: they cannot be placed, so the
  /// legend only counts them.
  std::uint64_t withoutPosition() const { return _withoutPosition; }

  /// The picture: `width` by `height` for the screen, and the legend band
  /// (`legendHeight(width, height)` pixels) below it.
  RgbImage draw() const;
  static int legendHeight(int width, int height);

  /// The colour scale: 0 is the background, 1 the peak.
  static Rgb colour(double fraction);

 private:
  int _width;
  int _height;
  int _cell;  // pixels a side of one cell of the grid the density is worked out on
  int _columns;
  int _rows;
  std::vector<double> _grid;  // relative density per cell
  double _peak = 0.0;
  std::uint64_t _positions = 0;
  std::uint64_t _withoutPosition;
};

}  // namespace vantorix::evt
