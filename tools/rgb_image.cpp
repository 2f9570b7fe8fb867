/*
 * Keeps a picture as one packed byte array, filled with a single colour at construction; writes
 * outside it are dropped, while reads outside it throw.
 */
#include "rgb_image.h"

#include <stdexcept>

namespace vantorix::evt {

RgbImage::RgbImage(int width, int height, Rgb fill) : _width(width), _height(height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("picture size must be positive");
  _data.resize(std::size_t(width) * std::size_t(height) * 3);
  for (std::size_t i = 0; i < _data.size(); i += 3) {
    _data[i] = fill.r;
    _data[i + 1] = fill.g;
    _data[i + 2] = fill.b;
  }
}

void RgbImage::setPixel(std::int64_t x, std::int64_t y, Rgb colour) {
  // Must precede the casts below, which would turn a negative coordinate into a huge index.
  if (x < 0 || y < 0 || x >= _width || y >= _height) return;
  // With width 10, pixel (2, 1) starts at (1 × 10 + 2) × 3 = 36.
  std::size_t i = (std::size_t(y) * std::size_t(_width) + std::size_t(x)) * 3;
  _data[i] = colour.r;
  _data[i + 1] = colour.g;
  _data[i + 2] = colour.b;
}

Rgb RgbImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height) throw std::out_of_range("pixel outside the picture");
  std::size_t i = (std::size_t(y) * std::size_t(_width) + std::size_t(x)) * 3;
  return {_data[i], _data[i + 1], _data[i + 2]};
}

}  // namespace vantorix::evt
