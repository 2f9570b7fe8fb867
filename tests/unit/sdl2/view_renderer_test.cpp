/*
 * Builds small view trees, draws them through the SDL2 renderer and compares single pixels or
 * amounts of ink with values worked out by hand. Most tests go through Picture, which renders the
 * tree to a PNG, decodes it again and also holds it against the software backend's drawing of the
 * same tree. They use a 200 × 200 game view at scale 1, so points and pixels are the same numbers.
 * The last test drives the renderer directly, because it counts textures over many frames, which a
 * single picture cannot show.
 */
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/png_decoder.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "sdl2/offscreen_canvas.h"
#include "sdl2/render_to_png.h"
#include "sdl2/view_renderer.h"
#include "platform/ui/draw_list.h"
#include "support/backend_comparison.h"

namespace vantorix::sdl2 {
namespace {

using platform::Color;
using platform::Rect;
using platform::View;

// Alpha is carried along from the decoded file, but expectNear and countDifferent do not compare
// it.
struct Pixel {
  int r, g, b, a;
};

// The picture as a person would get it: written to a PNG file and read back.
class Picture {
 public:
  Picture(const std::vector<std::shared_ptr<View>>& roots, platform::Size size, double scale = 1.0) {
    // The process id keeps test processes that run side by side out of each other's directory.
    // Within one process each Picture uses the same path, which works because the constructor is
    // done with the file before it returns.
    auto dir = std::filesystem::temp_directory_path() / ("vantorix_sdl2_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    _path = (dir / "picture.png").string();
    written = renderToPng(roots, _path, size, scale);
    std::ifstream in(_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // When the file cannot be written or read there is no image. Tests therefore assert decoded()
    // before they ask for a size or a pixel, since those calls use the image without a check.
    _image = platform::decodePng(bytes);
    std::filesystem::remove_all(dir);
    if (_image) {
      // Built from the same roots at the same scale, so the software backend is given what the
      // renderer was given.
      platform::DrawList list(scale);
      for (const auto& root : roots) list.addViewTree(root);
      test::expectSoftwareBackendAgrees(*_image, list, Color::black());
    }
  }
  bool written = false;
  bool decoded() const { return _image != nullptr; }
  int width() const { return _image->width; }
  int height() const { return _image->height; }
  // No range check: x and y must lie inside the picture. Rows follow each other without padding,
  // four bytes to a pixel.
  Pixel at(int x, int y) const {
    const std::uint8_t* p = &_image->pixels[(static_cast<std::size_t>(y) * _image->width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Pixels in `area` (points at scale 1) that differ from `colour` by more than `tolerance`.
  int countDifferent(Rect area, Pixel colour, int tolerance = 8) const {
    int n = 0;
    // The far edges are left out and fractions are cut off: an area of {0, 0, 200, 9} covers rows
    // 0 to 8, and one starting at x = 72.6 starts at column 72.
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
      for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
        Pixel p = at(x, y);
        // One channel beyond the tolerance is enough, and the pixel still counts once.
        if (std::abs(p.r - colour.r) > tolerance || std::abs(p.g - colour.g) > tolerance ||
            std::abs(p.b - colour.b) > tolerance) {
          ++n;
        }
      }
    }
    return n;
  }

 private:
  std::string _path;
  std::shared_ptr<platform::Image> _image;
};

// Rounds to the nearest byte, so 0.45 becomes 114.75 and then 115. The colour's own alpha is
// dropped, so this suits opaque colours only.
Pixel bytes(Color c) {
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255)), 255};
}

// `over` blended onto the opaque `under` at `alpha`.
Pixel blend(Color over, double alpha, Color under) {
  // Mixes in the range 0 to 1 and rounds once at the end. White at 2/3 over a green of 0.45 is
  // 0.6667 + 0.15 = 0.8167, which gives 208.
  auto mix = [alpha](double o, double u) { return static_cast<int>(std::lround((o * alpha + u * (1 - alpha)) * 255)); };
  return {mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b), 255};
}

void expectNear(Pixel actual, Pixel expected, int tolerance, const std::string& what) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// The three channels differ, so a mix-up in their order would show.
const Color kGame{0.1, 0.45, 0.3, 1.0};

// A new view on each call, so subviews added by one case cannot reach the next.
std::shared_ptr<View> gameView() {
  auto game = std::make_shared<View>(Rect{0, 0, 200, 200});
  game->setBackgroundColor(kGame);
  return game;
}

TEST(ViewRendererTest, TouchMarkerIsWhiteAtTwoThirdsOverTheGame) {
  auto game = gameView();
  auto overlay = std::make_shared<View>(Rect{0, 0, 200, 200});
  // Covers the whole game with an alpha of zero; a renderer that wrote its black without blending
  // would wipe out the game.
  overlay->setBackgroundColor(Color::black().withAlpha(0.0));
  auto marker = std::make_shared<View>(Rect{0, 0, 24, 24});
  marker->setBackgroundColor(Color{1.0, 1.0, 1.0, 0.6666666666666666});
  // Half of the 24 point side, which turns the square into a circle.
  marker->setCornerRadius(12.0);
  // Puts the marker's box at x 88 to 112 and y 68 to 92, the numbers that the sample points below
  // rely on.
  marker->setCenter({100, 80});
  overlay->addSubview(marker);
  game->addSubview(overlay);

  Picture picture({game}, {200, 200});
  ASSERT_TRUE(picture.written);
  ASSERT_TRUE(picture.decoded());
  ASSERT_EQ(picture.width(), 200);
  Pixel centre = picture.at(100, 80);
  expectNear(centre, blend(Color::white(), 2.0 / 3.0, kGame), 2, "marker centre");
  // A circle, not a square: the corners of its box show the game.
  expectNear(picture.at(89, 69), bytes(kGame), 2, "corner of the marker's box");
  // The middle of this pixel is 10.5 points from the centre on each axis, about 14.8 in all, so it
  // is inside the box but beyond the radius of 12.
  expectNear(picture.at(110, 90), bytes(kGame), 2, "opposite corner");
  // Just inside the rim along the axes it is the marker's colour.
  expectNear(picture.at(100, 69), blend(Color::white(), 2.0 / 3.0, kGame), 6, "top of the circle");
  // The tolerance is zero because blending with no alpha must not change a pixel at all.
  expectNear(picture.at(60, 60), bytes(kGame), 0, "transparent overlay shows the game");
}

TEST(ViewRendererTest, ViewAppearance) {
  const Color red{0.9, 0.1, 0.1, 1.0};
  const Color blue{0.1, 0.2, 0.9, 1.0};
  struct Case {
    const char* what;
    // Adds its views to a game view made for this case alone; `at` is then sampled and compared
    // with `expected`.
    std::function<void(View& game)> build;
    platform::Point at;
    std::function<Pixel()> expected;
  };
  std::vector<Case> cases = {
      {"background with alpha blends over what lies beneath",
       [&](View& g) {
         // At half alpha the green channel is 0.1 × 0.5 + 0.45 × 0.5 = 0.275, or 70 as a byte.
         auto v = std::make_shared<View>(Rect{10, 10, 50, 50});
         v->setBackgroundColor(red.withAlpha(0.5));
         g.addSubview(v);
       },
       {30, 30}, [&] { return blend(red, 0.5, kGame); }},
      {"alpha of an ancestor multiplies",
       [&](View& g) {
         auto parent = std::make_shared<View>(Rect{10, 10, 100, 100});
         // The parent has no colour of its own, so what shows at (40, 40) is the child, which
         // covers 20 to 70 on screen. The child's own alpha is untouched, so the halving can only
         // come from above it.
         parent->setAlpha(0.5);
         auto child = std::make_shared<View>(Rect{10, 10, 50, 50});
         child->setBackgroundColor(red);
         parent->addSubview(child);
         g.addSubview(parent);
       },
       {40, 40}, [&] { return blend(red, 0.5, kGame); }},
      {"hidden view and its subviews are not drawn",
       [&](View& g) {
         auto parent = std::make_shared<View>(Rect{10, 10, 100, 100});
         // Only the parent is hidden; the child must vanish because of it.
         parent->setHidden(true);
         auto child = std::make_shared<View>(Rect{0, 0, 50, 50});
         child->setBackgroundColor(red);
         parent->addSubview(child);
         g.addSubview(parent);
       },
       {20, 20}, [&] { return bytes(kGame); }},
      {"corner radius leaves the corner to the game",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 100, 60});
         v->setBackgroundColor(red);
         // The corner's arc is centred on (40, 40). Pixel (21, 21) is about 26 points from there,
         // beyond the radius of 20.
         v->setCornerRadius(20);
         g.addSubview(v);
       },
       {21, 21}, [&] { return bytes(kGame); }},
      {"corner radius keeps the edge midpoints",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 100, 60});
         v->setBackgroundColor(red);
         // With the same radius, the top edge is straight from x 40 to 100, so x = 70 must be red
         // right up to it.
         v->setCornerRadius(20);
         g.addSubview(v);
       },
       {70, 21}, [&] { return bytes(red); }},
      {"border lies on the edge",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 100, 60});
         v->setBackgroundColor(red);
         // The border takes rows 20 to 22, inside the frame. Row 21 here is border; row 25 in the
         // next case is background again.
         v->setBorderWidth(3);
         v->setBorderColor(blue);
         g.addSubview(v);
       },
       {70, 21}, [&] { return bytes(blue); }},
      {"border leaves the inside to the background",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 100, 60});
         v->setBackgroundColor(red);
         v->setBorderWidth(3);
         v->setBorderColor(blue);
         g.addSubview(v);
       },
       {70, 25}, [&] { return bytes(red); }},
      {"border lies above the subviews",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 100, 60});
         v->setBorderWidth(3);
         v->setBorderColor(blue);
         // Fills the parent completely, so blue on row 21 is only possible when the border is
         // drawn after the subviews.
         auto child = std::make_shared<View>(Rect{0, 0, 100, 60});
         child->setBackgroundColor(red);
         v->addSubview(child);
         g.addSubview(v);
       },
       {70, 21}, [&] { return bytes(blue); }},
      {"masking to bounds clips subviews",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 50, 50});
         v->setMasksToBounds(true);
         // Reaches to 170 on screen while the parent ends at 70, so (100, 100) would be red
         // without the clip.
         auto child = std::make_shared<View>(Rect{0, 0, 150, 150});
         child->setBackgroundColor(red);
         v->addSubview(child);
         g.addSubview(v);
       },
       {100, 100}, [&] { return bytes(kGame); }},
      {"masking to rounded bounds rounds the subviews",
       [&](View& g) {
         auto v = std::make_shared<View>(Rect{20, 20, 100, 100});
         v->setMasksToBounds(true);
         // The arc's centre is (50, 50), and pixel (22, 22) is about 39 points from it. It lies
         // inside the plain rectangle, so a clip that ignored the radius would leave it red.
         v->setCornerRadius(30);
         auto child = std::make_shared<View>(Rect{0, 0, 100, 100});
         child->setBackgroundColor(red);
         v->addSubview(child);
         g.addSubview(v);
       },
       {22, 22}, [&] { return bytes(kGame); }},
      {"image view stretches its picture to fill",
       [&](View& g) {
         // 2 × 1 picture: red then blue, stretched over 100 × 100.
         auto image = std::make_shared<platform::Image>();
         image->width = 2;
         image->height = 1;
         image->pixels = {230, 25, 25, 255, 25, 51, 230, 255};
         // The two source pixels have their middles at x 25 and 75 once stretched. x = 95 lies
         // beyond the second, so it is pure blue with smooth scaling too, and y = 90 shows that
         // the single row fills the height.
         g.addSubview(std::make_shared<platform::ImageView>(Rect{0, 0, 100, 100}, image));
       },
       {95, 90}, [&] { return bytes(blue); }},
  };
  for (const auto& c : cases) {
    auto game = gameView();
    c.build(*game);
    Picture picture({game}, {200, 200});
    // Stops the test here, since reading a pixel without an image would crash.
    ASSERT_TRUE(picture.decoded()) << c.what;
    expectNear(picture.at(static_cast<int>(c.at.x), static_cast<int>(c.at.y)), c.expected(), 3, c.what);
  }
}

TEST(ViewRendererTest, TextIsDrawnWhereTheKitLaysItOut) {
  auto game = gameView();
  auto label = std::make_shared<platform::Label>(Rect{10, 10, 180, 30});
  label->setText("Score 12");
  label->setTextColor(Color::white());
  game->addSubview(label);
  auto centred = std::make_shared<platform::Label>(Rect{0, 100, 200, 30});
  centred->setText("||");
  centred->setTextColor(Color::white());
  centred->setTextAlignment(platform::TextAlignment::Center);
  game->addSubview(centred);

  Picture picture({game}, {200, 200});
  ASSERT_TRUE(picture.decoded());
  // Measured with the label's own font, so the test follows the font instead of fixed widths.
  double width = label->font().measure("Score 12").width;
  // Ink inside the text's measured box, none to its right or above the label.
  EXPECT_GT(picture.countDifferent({10, 10, width, 30}, bytes(kGame)), 50);
  // Starts 2 points past the measured end to leave room for soft glyph edges. Any ink beyond that
  // means the drawing and the measuring disagree.
  EXPECT_EQ(picture.countDifferent({10 + width + 2, 10, 180 - width - 2, 30}, bytes(kGame)), 0);
  EXPECT_EQ(picture.countDifferent({0, 0, 200, 9}, bytes(kGame)), 0);
  // Centred text has its ink around the middle, not at the left.
  EXPECT_GT(picture.countDifferent({90, 100, 20, 30}, bytes(kGame)), 10);
  // The narrow text is centred on x = 100, so the first 80 columns must stay bare; text drawn from
  // the left would put ink there.
  EXPECT_EQ(picture.countDifferent({0, 100, 80, 30}, bytes(kGame)), 0);
}

TEST(ViewRendererTest, TextFieldsAndButtonsShowTheirState) {
  const Color fieldColour{0.2, 0.2, 0.2, 1.0};
  auto game = gameView();
  auto plain = std::make_shared<platform::TextField>(Rect{0, 0, 200, 40});
  plain->setBackgroundColor(fieldColour);
  // Has no background, so it only takes up space, which lets the check below look for bare field
  // colour in its 20 points.
  plain->setLeftView(std::make_shared<View>(Rect{0, 0, 20, 40}));
  plain->setLeftViewMode(platform::TextFieldViewMode::Always);
  plain->setText("secret");
  auto secure = std::make_shared<platform::TextField>(Rect{0, 50, 200, 40});
  secure->setBackgroundColor(fieldColour);
  secure->setSecureTextEntry(true);
  secure->setText("secret");
  auto empty = std::make_shared<platform::TextField>(Rect{0, 100, 200, 40});
  empty->setBackgroundColor(fieldColour);
  empty->setPlaceholder("Password");
  auto button = std::make_shared<platform::Button>(Rect{0, 150, 200, 40});
  button->setBackgroundColor(Color{1.0, 0.4, 0.0, 1.0});
  button->setTitle("Login", platform::ControlState::Normal);
  button->setTitle("Connecting...", platform::ControlState::Disabled);
  // Set for the normal state only; the disabled title must still leave ink, as the last check
  // shows.
  button->setTitleColor(Color::white(), platform::ControlState::Normal);
  for (auto& v : std::vector<std::shared_ptr<View>>{plain, secure, empty, button}) game->addSubview(v);

  Picture enabled({game}, {200, 200});
  ASSERT_TRUE(enabled.decoded());
  Pixel field = bytes(fieldColour);
  // The left view keeps the first 20 points clear of text; text follows it.
  EXPECT_EQ(enabled.countDifferent({0, 0, 20, 40}, field), 0);
  EXPECT_GT(enabled.countDifferent({20, 0, 60, 40}, field), 30);
  // Masked text is bullets: ink, but not the same ink as the plain text.
  int secureInk = enabled.countDifferent({0, 50, 200, 40}, field);
  // The rectangle is the whole field, so this asks only that masked text is drawn at all.
  EXPECT_GT(secureInk, 30);
  // The placeholder is drawn fainter than typed text: ink, but never as far
  // from the field's colour as the text's.
  EXPECT_GT(enabled.countDifferent({0, 100, 200, 40}, field, 2), 20);
  // The field's channels are 51, so a difference above 150 means a value over 201. Typed text gets
  // there and the placeholder must not.
  EXPECT_EQ(enabled.countDifferent({0, 100, 200, 40}, field, 150), 0);
  EXPECT_GT(enabled.countDifferent({20, 0, 180, 40}, field, 150), 10);
  // The button is orange, with its white title in the middle.
  expectNear(enabled.at(5, 155), {255, 102, 0, 255}, 1, "button background");
  int normalInk = enabled.countDifferent({0, 150, 200, 40}, {255, 102, 0, 255});
  EXPECT_GT(normalInk, 30);

  button->setEnabled(false);
  // A second picture after the state change. The first keeps its own decoded image, so the two can
  // be compared.
  Picture disabled({game}, {200, 200});
  ASSERT_TRUE(disabled.decoded());
  // "Connecting..." is longer than "Login": ink reaches further out.
  EXPECT_EQ(enabled.countDifferent({0, 150, 60, 40}, {255, 102, 0, 255}), 0);
  // The title is centred in 200 points, so a longer one spreads towards both sides and reaches the
  // first 60 columns, which "Login" left bare.
  EXPECT_GT(disabled.countDifferent({0, 150, 60, 40}, {255, 102, 0, 255}), 0);
}

TEST(ViewRendererTest, TextTexturesAreReusedWhileTheTextIsUnchanged) {
  OffscreenCanvas canvas({200, 100});
  ASSERT_TRUE(canvas.isValid());
  // One renderer serves all the frames below, because the reuse under test happens between frames.
  // Declared after the canvas, it is destroyed before it.
  ViewRenderer renderer(canvas.renderer());
  auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
  auto label = std::make_shared<platform::Label>(Rect{0, 0, 200, 30});
  label->setText("12:00:01-abc");
  root->addSubview(label);
  // Each frame gets a new draw list, so nothing can be carried over in the list; reuse has to come
  // from the renderer.
  auto frame = [&](double scale) {
    platform::DrawList list(scale);
    list.addViewTree(root);
    renderer.draw(list);
  };
  for (int i = 0; i < 15; ++i) frame(1.0);
  EXPECT_EQ(renderer.textTexturesCreated(), 1u);
  // The same length and nearly the same letters as before, so the renderer must tell texts apart
  // by their content.
  label->setText("12:00:02-abc");
  for (int i = 0; i < 15; ++i) frame(1.0);
  EXPECT_EQ(renderer.textTexturesCreated(), 2u);
  // The old text's texture is let go once it is no longer drawn.
  EXPECT_EQ(renderer.textTexturesKept(), 1u);
  // A scale change is a new size of text.
  frame(2.0);
  // The text is the same as in the frame before and only the scale differs, so the count goes from
  // 2 to 3 for the size alone.
  EXPECT_EQ(renderer.textTexturesCreated(), 3u);
}

}  // namespace
}  // namespace vantorix::sdl2
