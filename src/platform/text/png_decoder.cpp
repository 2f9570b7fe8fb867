#include "platform/text/png_decoder.h"

#include <cstring>

#include <png.h>

namespace vantorix::platform {
namespace {
constexpr png_uint_32 kMaxSide = 16384;
}

std::shared_ptr<Image> decodePng(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // The simplified API reports errors through its return value and cleans up
  // after itself; no setjmp is needed here.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    png_image_free(&png);
    return nullptr;
  }
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  auto image = std::make_shared<Image>();
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  // Warnings (such as a bad CRC in an ancillary chunk) still leave a whole picture.
  png_image_free(&png);
  return image;
}

}  // namespace vantorix::platform
