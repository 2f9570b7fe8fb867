// The kit's own screens as the SDL2 backend draws them: the overlay's markers
// and watermark over a game, the login screen, and an alert over it.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "login/login_view.h"
#include "login/login_view_controller.h"
#include "overlay/overlay_view.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include <vantorix_sdk/sdl2/backend.h>
#include "sdl2/offscreen_canvas.h"
#include "support/backend_comparison.h"
#include "support/sdl_finger.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix::sdl2 {
namespace {

using platform::Color;
using platform::Rect;
using test::finger;

// Channels run from 0 to 255 and are held as int, so a difference may go negative before std::abs;
// alpha is dropped.
struct Pixel {
  int r, g, b;
};

const Color kGame{0.15, 0.35, 0.6, 1.0};
// kGame in 8-bit channels: 0.15 × 255 = 38.25 gives 38, 0.35 × 255 = 89.25 gives 89, and 0.6 × 255
// = 153. Change both constants together.
const Pixel kGamePixel{38, 89, 153};

// Compares channel by channel, not by summed distance. The bound is inclusive, so a tolerance of 0
// asks for equal pixels.
bool near(Pixel a, Pixel b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A 390 × 844 game whose root view is one colour, with a kit of the test's
// own initialised over it, drawn through the backend the way a game's frame is.
class KitScreensTest : public ::testing::Test {
 protected:
  // The screen's bounds are set first because the window takes its size from them. A failed ASSERT
  // here leaves SetUp at once, and GoogleTest then skips the test body.
  void SetUp() override {
    app().screen().setBounds({0, 0, 390, 844});
    ASSERT_TRUE(canvas.isValid());
    backend = std::make_unique<Backend>(own.platform(), nullptr, canvas.renderer());
    game = std::make_shared<platform::ViewController>();
    game->view()->setBackgroundColor(kGame);
    auto window = std::make_shared<platform::Window>(app().screen().bounds());
    window->setRootViewController(game);
    delegate->setWindow(window);
    app().setDelegate(delegate);
    own.sdk().initialiseOverlay(game, std::nullopt);
  }

  // The canvas is cleared between newFrame() and render(), so nothing of an earlier picture shows
  // through, and the same black is handed to the comparison with the software backend. Tests read
  // pixels from `picture`, which stays as it was until the next draw().
  void draw() {
    backend->newFrame();
    canvas.clear(Color::black());
    backend->render();
    picture = canvas.image();
    test::expectSoftwareBackendAgrees(picture, platform::drawList(app(), canvas.scale()), Color::black());
    // For a person to look at: VANTORIX_KEEP_PICTURES=DIR keeps each picture.
    if (const char* dir = std::getenv("VANTORIX_KEEP_PICTURES")) {
      // The file is named after the running test, so a test that draws twice writes to the same
      // path twice.
      canvas.savePng(std::string(dir) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
    }
  }
  // Cuts the coordinates down to whole pixels and reads four bytes per pixel: at(195.5, 422) in a
  // picture 390 wide starts at byte (422 × 390 + 195) × 4 = 659100. Nothing is clipped, so callers
  // must stay inside the picture.
  Pixel at(double x, double y) const {
    const auto* p = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
  }

  platform::Application& app() { return own.platform().application(); }

  // Members are destroyed in reverse order: the backend goes first, then the canvas whose renderer
  // it was given, then the kit whose platform it was given. Keep `own` and `canvas` above
  // `backend`.
  test::TestKit own;
  OffscreenCanvas canvas{{390, 844}};
  std::unique_ptr<Backend> backend;
  std::shared_ptr<platform::ApplicationDelegate> delegate = std::make_shared<platform::ApplicationDelegate>();
  std::shared_ptr<platform::ViewController> game;
  platform::Image picture;
};

TEST_F(KitScreensTest, MarkersAndWatermarkLieWhereTheOverlayPutsThem) {
  auto& sdk = own.sdk();
  sdk.showTouches();
  sdk.showWatermark();
  // Moves the kit's own clock on by three watermark intervals, so the test needs no real waiting.
  own.clock().advance(OverlayView::kWatermarkInterval * 3);
  auto overlay = sdk.overlayView();
  ASSERT_TRUE(overlay && overlay->renderItems());
  const auto& labels = overlay->textViews();
  ASSERT_FALSE(labels.empty());

  // Two fingers where no watermark copy lies.
  auto clearOfLabels = [&](double x, double y) {
    for (const auto& label : labels) {
      Rect f = label->frame();
      // Takes a square reaching 14 points from the finger each way and looks for overlap with the
      // label's frame. The comparisons are strict, so frames that merely touch the square do not
      // count.
      if (x + 14 > f.minX() && x - 14 < f.maxX() && y + 14 > f.minY() && y - 14 < f.maxY()) return false;
    }
    return true;
  };
  std::vector<platform::Point> fingers;
  // Tries the column x = 120 at y = 60, 97, 134 and so on. Two hits are at least 37 points apart,
  // so their 28-point squares cannot overlap.
  for (double y = 60; y < 800 && fingers.size() < 2; y += 37) {
    if (clearOfLabels(120, y)) fingers.push_back({120, y});
  }
  ASSERT_EQ(fingers.size(), 2u);
  backend->processEvent(finger(SDL_FINGERDOWN, 1, fingers[0].x, fingers[0].y));
  backend->processEvent(finger(SDL_FINGERDOWN, 2, fingers[1].x, fingers[1].y));
  draw();

  // Each marker's centre is white at two thirds over the game.
  const Pixel marked{static_cast<int>(std::lround(255 * 2.0 / 3 + kGamePixel.r / 3.0)),
                     static_cast<int>(std::lround(255 * 2.0 / 3 + kGamePixel.g / 3.0)),
                     static_cast<int>(std::lround(255 * 2.0 / 3 + kGamePixel.b / 3.0))};
  // For the game's 38, 89, 153 the blended colour comes to 183, 200, 221: red, for example, is 170
  // + 12.67 = 182.67, rounded.
  for (const auto& f : fingers) {
    EXPECT_TRUE(near(at(f.x, f.y), marked, 2)) << "marker at " << f.x << ", " << f.y;
    // This point is about 15.6 points from the centre along the diagonal. A square marker reaching
    // 11 points each way would cover it, a round one of up to 15 points does not.
    EXPECT_TRUE(near(at(f.x - 11, f.y - 11), kGamePixel, 2)) << "a marker is round";
  }

  // White text inside every label's frame that is on screen, and nothing
  // but the game anywhere else.
  auto insideLabel = [&](int x, int y) {
    for (const auto& label : labels) {
      Rect f = label->frame();
      // The frame is widened by a pixel so that ink on its rim is not called stray: a frame
      // starting at x = 12.6 admits columns from 11 on.
      if (x >= std::floor(f.minX()) - 1 && x <= f.maxX() + 1 && y >= std::floor(f.minY()) - 1 && y <= f.maxY() + 1) {
        return true;
      }
    }
    return false;
  };
  std::vector<int> inkPerLabel(labels.size(), 0);
  int strayInk = 0;
  for (int y = 0; y < 844; ++y) {
    for (int x = 0; x < 390; ++x) {
      bool nearFinger = false;
      // Marker pixels are not game-coloured and would count as stray ink, so a square of 13 points
      // around each finger is left out. The fingers keep 14 points clear of the labels, so no
      // label loses ink by this.
      for (const auto& f : fingers) nearFinger |= std::abs(x - f.x) <= 13 && std::abs(y - f.y) <= 13;
      if (nearFinger) continue;
      Pixel p = at(x, y);
      bool ink = !near(p, kGamePixel, 4);
      if (!ink) continue;
      if (!insideLabel(x, y)) {
        ++strayInk;
        continue;
      }
      for (std::size_t i = 0; i < labels.size(); ++i) {
        // Tests the pixel's centre against the exact frame. Where frames overlap, one pixel counts
        // for several labels; on the widened rim it may count for none.
        if (labels[i]->frame().contains({x + 0.5, y + 0.5})) ++inkPerLabel[i];
      }
      // White blended over the game can only raise red above its 38.
      EXPECT_GE(p.r, kGamePixel.r) << "watermark text is white";
    }
  }
  EXPECT_EQ(strayInk, 0);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    Rect f = labels[i]->frame();
    // Width of the part on screen: a label from x = -60 to 100 shows 100 of its 160 points, more
    // than half, so it must have ink. Labels mostly off the side, or cut at top or bottom, are let
    // off.
    double visible = std::min(f.maxX(), 390.0) - std::max(f.minX(), 0.0);
    if (visible > f.width() / 2 && f.minY() >= 0 && f.maxY() <= 844) {
      EXPECT_GT(inkPerLabel[i], 100) << "label " << i << " at " << f.minX() << ", " << f.minY();
    }
  }
}

TEST_F(KitScreensTest, LoginScreenShowsTheFormAtItsFrames) {
  own.sdk().showLoginPage({});
  draw();
  ASSERT_TRUE(own.sdk().isLoginPageVisible());
  auto login = std::dynamic_pointer_cast<LoginViewController>(game->presentedViewController());
  ASSERT_TRUE(login);
  auto form = login->loginView();
  ASSERT_EQ(form->btnLogin()->frame(), (Rect{49, 527, 292, 80}));

  const Pixel orange{255, 102, 0};
  // The button fills its frame with orange, its corners rounded.
  for (auto [x, y] : std::vector<std::pair<double, double>>{{51, 567}, {338, 567}, {195, 529}, {195, 604}, {60, 540}}) {
    EXPECT_TRUE(near(at(x, y), orange, 1)) << x << ", " << y;
  }
  // The frame spans x 49 to 341 and y 527 to 607, so the first four points lie just past its
  // edges. The last is the frame's own corner, which the rounding leaves free. The wide tolerance
  // of 40 also rejects a nearly orange pixel.
  for (auto [x, y] : std::vector<std::pair<double, double>>{{47, 567}, {343, 567}, {195, 525}, {195, 608}, {49, 527}}) {
    EXPECT_FALSE(near(at(x, y), orange, 40)) << x << ", " << y;
  }
  // Its white title lies in the middle.
  int titleInk = 0;
  // Orange has 102 in green, so a value above 200 needs a pixel that is about two thirds white
  // title.
  for (int y = 547; y < 587; ++y) {
    for (int x = 150; x < 240; ++x) titleInk += at(x, y).g > 200;
  }
  EXPECT_GT(titleInk, 40);

  // Both fields: a 1-point border of 58, 58, 58 on their edges and the dark
  // fill at 0.95 inside, the placeholder 20 points in.
  for (double top : {317.0, 407.0}) {
    EXPECT_TRUE(near(at(20, top + 40), {58, 58, 58}, 2)) << "left border at " << top;
    EXPECT_TRUE(near(at(370, top + 40), {58, 58, 58}, 2)) << "right border at " << top;
    EXPECT_TRUE(near(at(195, top), {58, 58, 58}, 2)) << "top border at " << top;
    // The field starts at x = 20 and its placeholder at x = 40, so x = 30 meets neither border nor
    // text.
    Pixel fill = at(30, top + 40);
    EXPECT_NEAR(fill.r, 51, 13);
    EXPECT_NEAR(fill.g, 51, 13);
    EXPECT_NEAR(fill.b, 51, 13);
    // With a tolerance of 0, one differing channel is enough to tell the outside from the fill.
    EXPECT_FALSE(near(at(18, top + 40), fill, 0)) << "the field starts at x = 20";
  }
  // The information label's white text within its frame.
  int labelInk = 0;
  for (int y = 237; y < 277; ++y) {
    for (int x = 20; x < 371; ++x) labelInk += at(x, y).r > 220 && at(x, y).g > 220;
  }
  EXPECT_GT(labelInk, 200);
}

// Contrast ratio of two pixels by their relative luminance, as readability
// guidelines measure it.
double contrast(Pixel a, Pixel b) {
  auto luminance = [](Pixel p) {
    auto linear = [](int c) {
      const double v = c / 255.0;
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter pixel goes on top, so the order of arguments does not matter. Equal pixels give 1,
  // and black against white gives 1.05 / 0.05 = 21, the largest value.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(KitScreensTest, LoginFieldsTextAndPlaceholderStandOutFromTheFieldBackground) {
  own.sdk().showLoginPage({});
  backend->newFrame();
  auto login = std::dynamic_pointer_cast<LoginViewController>(game->presentedViewController());
  ASSERT_TRUE(login);
  auto form = login->loginView();
  // The strongest ink in each field's text rectangle against the fill beside it.
  auto inkContrast = [&](const platform::TextField& field) {
    const Rect box = field.textRect();
    const platform::Point origin = field.convertToScreen({box.minX(), box.minY()});
    // Samples the fill 4 points from the text rectangle's right edge at half height, which holds
    // only while the text is too short to reach that spot.
    const Pixel fill = at(origin.x + box.width() - 4, origin.y + box.height() / 2);
    double best = 1.0;
    for (double y = origin.y; y < origin.y + box.height(); ++y) {
      for (double x = origin.x; x < origin.x + box.width(); ++x) best = std::max(best, contrast(at(x, y), fill));
    }
    return best;
  };
  struct Case {
    const char* what;
    std::string username, password;
    double least;
  };
  const Case cases[] = {{"placeholders", "", "", 3.0}, {"typed text", "player", "secret", 4.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->txtUsername()->setText(c.username);
    form->txtPassword()->setText(c.password);
    // inkContrast() reads the last picture, so each case must be drawn after its texts are set and
    // before it is measured.
    draw();
    EXPECT_GE(inkContrast(*form->txtUsername()), c.least);
    EXPECT_GE(inkContrast(*form->txtPassword()), c.least);
  }
}

TEST_F(KitScreensTest, AlertIsDrawnAboveTheLoginScreen) {
  own.sdk().showLoginPage({});
  backend->newFrame();
  auto login = std::dynamic_pointer_cast<LoginViewController>(game->presentedViewController());
  ASSERT_TRUE(login);
  auto alert = std::make_shared<platform::AlertController>("Vantorix by Quor", "Invalid username or password!");
  alert->addAction({"OK", platform::AlertActionStyle::Default, {}});
  login->presentViewController(alert, true);
  draw();

  Rect box = alert->box()->frame();
  // Centred, light, above everything.
  EXPECT_NEAR(box.centre().x, 195, 0.5);
  EXPECT_NEAR(box.centre().y, 422, 0.5);
  EXPECT_TRUE(near(at(box.minX() + 8, box.centre().y - 2), {242, 242, 242}, 2));
  // The login screen beneath is dimmed: the orange button at 80 %.
  EXPECT_TRUE(near(at(60, 600), {204, 82, 0}, 2));
  // The title's dark text in the box.
  Rect title = alert->titleLabel()->frame();
  // The title's frame is relative to the alert's box, so the box's origin is added to get picture
  // coordinates. The box is about 242 in red, so a value below 100 is text.
  int titleInk = 0;
  for (int y = static_cast<int>(box.minY() + title.minY()); y < box.minY() + title.maxY(); ++y) {
    for (int x = static_cast<int>(box.minX() + title.minX()); x < box.minX() + title.maxX(); ++x) {
      titleInk += at(x, y).r < 100;
    }
  }
  EXPECT_GT(titleInk, 50);
}

}  // namespace
}  // namespace vantorix::sdl2
