#pragma once

#include <cstdint>
#include <vector>

namespace vantorix::evt {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  bool operator==(const Rgb&) const = default;
};

/// A picture of 8-bit RGB pixels, rows top to bottom, three bytes a pixel.
class RgbImage {
 public:
  RgbImage(int width, int height, Rgb fill);

  int width() const { return _width; }
  int height() const { return _height; }
  /// Pixels outside the picture are ignored, so callers may draw past its edges.
  void setPixel(std::int64_t x, std::int64_t y, Rgb colour);
  Rgb pixel(int x, int y) const;
  const std::vector<std::uint8_t>& data() const { return _data; }

 private:
  int _width;
  int _height;
  std::vector<std::uint8_t> _data;
};

}  // namespace vantorix::evt
