// The overlay as the player sees it: the screen drawn offscreen by the SDL2
// backend with a finger down and the watermark running, read back from PNG.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "overlay_screen.h"
#include "platform/text/png_decoder.h"
#include "sdl2/render_to_png.h"
#include "support/backend_comparison.h"

namespace vantorix::test {
namespace {

using platform::Color;
using platform::Rect;

struct Pixel {
  int r, g, b;
};

const Color kGame{0.1, 0.45, 0.3, 1.0};

class Picture {
 public:
  Picture(platform::Application& app, platform::Size size, const std::string& path) {
    written = sdl2::renderToPng(app.screenRoots(), path, size);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    _image = platform::decodePng(bytes);
    if (_image) expectSoftwareBackendAgrees(*_image, platform::drawList(app), Color::black());
  }
  bool written = false;
  bool decoded() const { return _image != nullptr; }
  Pixel at(int x, int y) const {
    const std::uint8_t* p = &_image->pixels[(static_cast<std::size_t>(y) * _image->width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // Pixels of `area` that are nearly white.
  int whitePixels(Rect area) const {
    int n = 0;
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
      for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
        const Pixel p = at(x, y);
        n += p.r > 200 && p.g > 200 && p.b > 200;
      }
    }
    return n;
  }

 private:
  std::shared_ptr<platform::Image> _image;
};

int channel(double over, double alpha, double under) { return static_cast<int>(std::lround((over * alpha + under * (1 - alpha)) * 255)); }

void expectNear(Pixel actual, Pixel expected, const std::string& what) {
  EXPECT_NEAR(actual.r, expected.r, 2) << what;
  EXPECT_NEAR(actual.g, expected.g, 2) << what;
  EXPECT_NEAR(actual.b, expected.b, 2) << what;
}

TEST(OverlayPicture, MarkerAndWatermarkLieOverTheGameAndTheRestShowsTheGame) {
  OverlayScreen s({.record = false});
  s.game->setBackgroundColor(kGame);
  s.sdk().showWatermark();
  s.clock().advance(OverlayView::kWatermarkInterval);
  const auto& labels = s.overlay->textViews();
  ASSERT_FALSE(labels.empty());
  // The finger well away from the first copy of the text.
  const Rect text = labels[0]->frame();
  const platform::Point finger{200, text.minY() > 400 ? 100.0 : 700.0};
  s.down(1, finger);

  Picture picture(s.app(), {390, 844}, s.own.file("screen.png"));
  ASSERT_TRUE(picture.written);
  ASSERT_TRUE(picture.decoded());
  const Pixel game{channel(kGame.r, 1, 0), channel(kGame.g, 1, 0), channel(kGame.b, 1, 0)};
  const Pixel marker{channel(1, 2.0 / 3.0, kGame.r), channel(1, 2.0 / 3.0, kGame.g), channel(1, 2.0 / 3.0, kGame.b)};
  const int fx = static_cast<int>(finger.x), fy = static_cast<int>(finger.y);
  expectNear(picture.at(fx, fy), marker, "under the finger");
  expectNear(picture.at(fx - 11, fy - 11), game, "corner of the round marker's box");
  expectNear(picture.at(fx + 40, fy), game, "beside the marker: the overlay itself is clear");
  // The text is drawn in white where the first copy stands, and nowhere else
  // in its row's margin above it.
  const Rect onScreen{std::max(0.0, text.minX()), text.minY(), std::min(390.0, text.maxX()) - std::max(0.0, text.minX()),
                      text.height()};
  EXPECT_GT(picture.whitePixels(onScreen), 50);
  EXPECT_EQ(picture.whitePixels(Rect{0, text.minY() - 20, 390, 15}), 0);
}

}  // namespace
}  // namespace vantorix::test
