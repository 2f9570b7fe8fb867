/*
 * Round-trips small pictures through libpng's writer and the decoder under test, then feeds the
 * decoder damaged bytes and expects null. writePng builds its input in memory, so no picture files
 * are needed, and three of the bad inputs are cut or altered from one good picture.
 */
#include <cstring>
#include <vector>

#include <png.h>
#include <gtest/gtest.h>

#include "platform/text/png_decoder.h"

namespace vantorix::platform {
namespace {

// A PNG of `width` × `height` written by libpng from RGBA bytes.
std::vector<std::uint8_t> writePng(int width, int height, const std::vector<std::uint8_t>& rgba,
                                   png_uint_32 format = PNG_FORMAT_RGBA) {
  png_image image;
  // The simplified libpng API wants a cleared png_image with its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  png_alloc_size_t size = 0;
  // This is a macro that takes image and size by name and stores the needed byte count in size.
  // EXPECT is used because ASSERT works only in functions that return void.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr));
  std::vector<std::uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

TEST(PngDecoder, DecodesToRgbaPixelsRowByRow) {
  // 2 × 2: red, half-transparent green / blue, transparent white.
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};
  auto image = decodePng(writePng(2, 2, rgba));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  // The transparent pixel keeps its white colour through the round trip, so colours must not come
  // back multiplied by alpha.
  EXPECT_EQ(image->pixels, rgba);

  // A grey picture without alpha comes out opaque RGBA.
  auto grey = decodePng(writePng(3, 1, {0, 128, 255}, PNG_FORMAT_GRAY));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

TEST(PngDecoder, BadInputGivesNull) {
  std::vector<std::uint8_t> good = writePng(4, 4, std::vector<std::uint8_t>(64, 200));
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> corrupt = good;
  // The signature and the header chunk lie within the first 40 bytes and the closing IEND chunk is
  // the last 12, so both ends stay valid and the decoder has to notice the damage between them.
  for (std::size_t i = 40; i < corrupt.size() - 12; ++i) corrupt[i] ^= 0x5A;  // the image data
  std::vector<std::uint8_t> garbage(100);
  // The first byte is 11, which is not how a PNG signature starts.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<std::uint8_t> signatureOnly(good.begin(), good.begin() + 8);

  for (const auto* bytes : {&truncated, &corrupt, &garbage, &signatureOnly}) {
    EXPECT_EQ(decodePng(*bytes), nullptr) << bytes->size();
  }
  EXPECT_EQ(decodePng({}), nullptr);
}

}  // namespace
}  // namespace vantorix::platform
