/*
 * Hands an RgbImage to libpng's simplified API, which either writes a file or fills a string; both
 * paths share describe() and turn a libpng failure into a PngWriteError.
 */
#include "png_writer.h"

#include <cstring>
#include <string>

#include <png.h>

namespace vantorix::evt {

namespace {

png_image describe(const RgbImage& image) {
  png_image png;
  // libpng requires the structure to be zeroed before use, its opaque pointer included.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width());
  png.height = png_uint_32(image.height());
  png.format = PNG_FORMAT_RGB;
  return png;
}

}  // namespace

void PngWriter::write(const RgbImage& image, const std::filesystem::path& path) {
  png_image png = describe(image);
  // The row stride is width × 3 because RgbImage packs its rows without padding.
  const bool written = png_image_write_to_file(&png, path.c_str(), 0, image.data().data(),
                                               png_int_32(image.width() * 3), nullptr) != 0;
  std::string message = png.message;
  // Freed before the throw, so the failing path releases it as well.
  png_image_free(&png);
  if (!written) throw PngWriteError(path.string() + ": cannot write the picture: " + message);
}

std::string PngWriter::encode(const RgbImage& image) {
  png_image png = describe(image);
  const png_int_32 stride = png_int_32(image.width() * 3);
  // The first call only measures; the second writes into a buffer of that size.
  png_alloc_size_t size = 0;
  std::string bytes;
  bool written = png_image_write_to_memory(&png, nullptr, &size, 0, image.data().data(), stride, nullptr) != 0;
  if (written) {
    bytes.resize(size);
    written = png_image_write_to_memory(&png, bytes.data(), &size, 0, image.data().data(), stride, nullptr) != 0;
    // The second call sets size to the bytes it really wrote, so the string is cut to match.
    bytes.resize(size);
  }
  std::string message = png.message;
  png_image_free(&png);
  if (!written) throw PngWriteError("cannot encode the picture: " + message);
  return bytes;
}

}  // namespace vantorix::evt
