#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "input_event_reader.h"
#include "rgb_image.h"

namespace vantorix::evt {

/// Pictures the touches of an input event file: every touch moved position,
/// scaled back from 0..65535 to the picture, as a dot, and the trail of each
/// finger as lines between its consecutive moved positions, coloured by marker
/// number. A trail ends at its touch ended record, and breaks wherever the
/// file cannot tell whether the touch ended (TouchTrails has the rule), so
/// two touches are never joined by a line the player did not draw. Positions
/// outside the captured screen are clipped.
/// Touches that ended without any position (taps that did not move) cannot
/// be placed, so their number is drawn beside a ring in the top-left corner.
class Heatmap {
 public:
  static constexpr int defaultWidth = 540;
  static constexpr int defaultHeight = 960;
  static constexpr int maxSide = 16384;
  static constexpr Rgb background{16, 16, 24};
  /// The colour of the count of touches without a position.
  static constexpr Rgb countColour{240, 240, 240};

  /// The colour of a marker's trail: ten colours for markers 0 to 9, white
  /// for -1 (a touch without a marker), grey for any other number.
  static Rgb markerColour(std::int32_t marker);

  /// The picture size. Without `screen`: each side as given, else the
  /// default portrait side; the defaults turn to landscape when most moved
  /// records carry the landscape flag. With `screen` (the captured screen's
  /// width and height, either way round), the picture takes its shape turned
  /// to the recorded orientation: a side not given follows from the other,
  /// and with neither the longer side is the default height.
  static std::pair<int, int> canvasSize(const InputEventList& list, std::optional<int> width,
                                        std::optional<int> height,
                                        std::optional<std::pair<int, int>> screen = std::nullopt);

  static RgbImage draw(const InputEventList& list, int width, int height);

  /// True when most touch moved records carry the landscape flag.
  static bool isLandscape(const InputEventList& list);
  /// Touches that ended with no touch moved record since the finger went
  /// down: a tap that did not move records only its end (TouchTrails counts them).
  static std::uint64_t touchesWithoutPosition(const InputEventList& list);
};

}  // namespace vantorix::evt
