/*
 * Feeds hand-made SDL events into Backend::processEvent and checks two results: what the app makes
 * of them as touches, taps or text, and the returned bool, which is true when the event is to be
 * kept from the game. The fixture gives an app of its own a window with three controls that do not
 * overlap, so the point alone picks the receiver. The BackendSetUp tests build a Backend directly
 * to check what it installs in an app and what it takes away when destroyed.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include <vantorix_sdk/sdl2/backend.h>
#include "sdl2/offscreen_canvas.h"
#include "support/sdl_finger.h"
#include "support/test_kit.h"

namespace vantorix::sdl2 {
namespace {

using platform::Point;
using platform::Rect;
using test::finger;

// Keeps the touches it is handed and where they were.
class TouchPad : public platform::View {
 public:
  using View::View;
  // The base is not called, so a touch on the pad ends here. Locations are read at once, because
  // the same touch object changes as the finger moves.
  void touchesBegan(const platform::TouchSet& touches, const platform::Event&) override {
    for (const auto& t : touches) {
      began.push_back(t);
      locations.push_back(t->locationInView(this));
    }
  }
  void touchesEnded(const platform::TouchSet& touches, const platform::Event&) override {
    ended += static_cast<int>(touches.size());
  }
  std::vector<std::shared_ptr<platform::Touch>> began;
  std::vector<Point> locations;
  int ended = 0;
};

class ReturnCounter : public platform::TextFieldDelegate {
 public:
  bool textFieldShouldReturn(platform::TextField& field) override {
    ++returns;
    field.resignFirstResponder();
    return false;
  }
  int returns = 0;
};

// SDL_Event is a union, so only the member that matches the type is filled. The button mask of a
// motion stays zero, so a drag can be told only from the press sent before it.
SDL_Event mouse(Uint32 type, int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

SDL_Event text(const char* typed) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event holds a fixed array, and SDL_strlcpy cuts longer text by bytes, which can split a
  // UTF-8 character, so keep the typed strings short.
  SDL_strlcpy(e.text.text, typed, sizeof(e.text.text));
  return e;
}

SDL_Event key(SDL_Keycode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = code;
  return e;
}

// The backend drives the app of a kit of the test's own.
class BackendInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas.isValid());
    // The Backend comes before the window because it sets the screen to the canvas's size, which
    // the window then takes. The delegate set below replaces the one the Backend installs in an
    // app that has none.
    backend = std::make_unique<Backend>(own.platform(), nullptr, canvas.renderer());
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    auto window = std::make_shared<platform::Window>(app().screen().bounds());
    root = std::make_shared<platform::ViewController>();
    window->setRootViewController(root);
    delegate->setWindow(window);
    app().setDelegate(delegate);

    // The pad covers y 0 to 300, the button 400 to 460 and the field 600 to 660. Without multiple
    // touch the pad would not be told of a second finger.
    pad = std::make_shared<TouchPad>(Rect{0, 0, 390, 300});
    pad->setMultipleTouchEnabled(true);
    button = std::make_shared<platform::Button>(Rect{50, 400, 200, 60});
    button->addTarget([this] { ++taps; }, platform::ControlEvent::TouchUpInside);
    field = std::make_shared<platform::TextField>(Rect{20, 600, 350, 60});
    field->setDelegate(returns);
    for (auto& v : std::vector<std::shared_ptr<platform::View>>{pad, button, field}) root->view()->addSubview(v);
  }
  platform::Application& app() { return own.platform().application(); }

  // Members are destroyed in reverse order: the platform and the canvas must stay above the
  // backend, which is built on both and so has to go first.
  test::TestKit own;
  OffscreenCanvas canvas{{390, 844}};
  std::unique_ptr<Backend> backend;
  std::shared_ptr<platform::ViewController> root;
  std::shared_ptr<TouchPad> pad;
  std::shared_ptr<platform::Button> button;
  std::shared_ptr<platform::TextField> field;
  std::shared_ptr<ReturnCounter> returns = std::make_shared<ReturnCounter>();
  int taps = 0;
};

TEST_F(BackendInputTest, ScreenFollowsTheRendererAndFramesRunTheMainLoop) {
  EXPECT_EQ(app().screen().bounds(), (Rect{0, 0, 390, 844}));
  bool ran = false;
  own.platform().runLoop().post([&] { ran = true; });
  backend->newFrame();
  EXPECT_TRUE(ran);
}

TEST_F(BackendInputTest, FingersAndTheMouseBecomeTouches) {
  // Two fingers at once are two touches, at their places in points.
  backend->processEvent(finger(SDL_FINGERDOWN, 7, 100, 50));
  backend->processEvent(finger(SDL_FINGERDOWN, 9, 300, 250));
  ASSERT_EQ(pad->began.size(), 2u);
  EXPECT_NE(pad->began[0], pad->began[1]);
  // SDL gives finger places as float fractions of the window, about 0.2564 for 100 of 390, so the
  // way back to points needs a small tolerance.
  EXPECT_NEAR(pad->locations[0].x, 100, 0.01);
  EXPECT_NEAR(pad->locations[0].y, 50, 0.01);
  EXPECT_NEAR(pad->locations[1].x, 300, 0.01);
  EXPECT_NEAR(pad->locations[1].y, 250, 0.01);
  backend->processEvent(finger(SDL_FINGERUP, 7, 100, 50));
  backend->processEvent(finger(SDL_FINGERUP, 9, 300, 250));
  EXPECT_EQ(pad->ended, 2);
  // A lift of a finger that is not down any more is ignored.
  backend->processEvent(finger(SDL_FINGERUP, 7, 100, 50));
  EXPECT_EQ(pad->ended, 2);

  // The mouse is one touch; SDL's mouse copies of finger events are ignored.
  backend->processEvent(mouse(SDL_MOUSEBUTTONDOWN, 20, 20));
  backend->processEvent(mouse(SDL_MOUSEBUTTONUP, 20, 20));
  // Neither of these may add a touch: the first carries SDL's id for mouse events made from a
  // finger, the second moves with no button down. Two fingers and one real press make three.
  backend->processEvent(mouse(SDL_MOUSEBUTTONDOWN, 20, 20, SDL_TOUCH_MOUSEID));
  backend->processEvent(mouse(SDL_MOUSEMOTION, 30, 20));
  EXPECT_EQ(pad->began.size(), 3u);
  EXPECT_EQ(pad->ended, 3);
}

TEST_F(BackendInputTest, OnlyWhatLandsOnTheKitsScreensOrAFieldIsTakenFromTheGame) {
  // The game's own views get the touch and the game is told to act on it; a
  // text field or a screen presented over the window keeps it from the game,
  // from down to up, even when the finger ends elsewhere.
  auto alert = std::make_shared<platform::AlertController>("Title", "Message");
  alert->addAction({"OK", platform::AlertActionStyle::Default, [] {}});
  struct Case {
    const char* what;
    Point down;
    Point up;
    bool presentAlert;
    bool taken;
  };
  // The alert comes last because nothing dismisses it, so it would cover any case after it. The
  // field case lifts at (100,100), over the pad, and is still taken: where the touch went down
  // decides. The button reacts to its touch and yet the result is false, as it is one of the
  // game's own views.
  const Case cases[] = {
      {"the game's view", {100, 50}, {100, 60}, false, false},
      {"the game's button", {150, 430}, {150, 430}, false, false},
      {"a text field", {100, 630}, {100, 100}, false, true},
      {"an alert over the game", {100, 50}, {100, 60}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.presentAlert) root->presentViewController(alert, false);
    EXPECT_EQ(backend->processEvent(finger(SDL_FINGERDOWN, 3, c.down.x, c.down.y)), c.taken);
    EXPECT_EQ(backend->processEvent(finger(SDL_FINGERMOTION, 3, c.up.x, c.up.y)), c.taken);
    EXPECT_EQ(backend->processEvent(finger(SDL_FINGERUP, 3, c.up.x, c.up.y)), c.taken);
    EXPECT_EQ(backend->processEvent(mouse(SDL_MOUSEBUTTONDOWN, c.down.x, c.down.y)), c.taken);
    EXPECT_EQ(backend->processEvent(mouse(SDL_MOUSEMOTION, c.up.x, c.up.y)), c.taken);
    EXPECT_EQ(backend->processEvent(mouse(SDL_MOUSEBUTTONUP, c.up.x, c.up.y)), c.taken);
  }
  // Events no touch is behind are never the kit's.
  EXPECT_FALSE(backend->processEvent(finger(SDL_FINGERUP, 42, 10, 10)));
  EXPECT_FALSE(backend->processEvent(mouse(SDL_MOUSEBUTTONDOWN, 20, 20, SDL_TOUCH_MOUSEID)));
}

TEST(BackendSetUp, GivesTheAppAWindowWithARootControllerUnlessItHasOne) {
  test::TestKit own;
  OffscreenCanvas canvas{{390, 844}};
  ASSERT_TRUE(canvas.isValid());
  auto& app = own.platform().application();
  {
    Backend backend(own.platform(), nullptr, canvas.renderer());
    ASSERT_NE(app.rootViewController(), nullptr);
    EXPECT_EQ(app.window()->frame(), (Rect{0, 0, 390, 844}));
    EXPECT_EQ(app.rootViewController()->view()->frame(), (Rect{0, 0, 390, 844}));
    EXPECT_EQ(app.rootViewController()->view()->backgroundColor(), std::nullopt);  // the game shows through
  }
  EXPECT_EQ(app.delegate(), nullptr);  // taken down with the backend

  // An app that has its window keeps it.
  auto delegate = std::make_shared<platform::ApplicationDelegate>();
  auto window = std::make_shared<platform::Window>(Rect{0, 0, 100, 100});
  delegate->setWindow(window);
  app.setDelegate(delegate);
  {
    Backend backend(own.platform(), nullptr, canvas.renderer());
    EXPECT_EQ(app.window(), window);
  }
  // The Backend takes down only a delegate it installed itself; this one was there before and
  // outlasts it.
  EXPECT_EQ(app.delegate(), delegate);
}

// A game's backend, built without a platform, drives the process's app and
// main loop; the test puts the process's screen back as it found it.
TEST(BackendSetUp, WithoutAPlatformDrivesTheProcesssAppAndMainLoop) {
  OffscreenCanvas canvas{{390, 844}};
  ASSERT_TRUE(canvas.isValid());
  auto& app = platform::Application::shared();
  // This app is shared by the whole process: with a delegate left by another test, the Backend
  // would keep that one and install nothing.
  ASSERT_EQ(app.delegate(), nullptr);
  const Rect screen = app.screen().bounds();
  {
    Backend backend(nullptr, canvas.renderer());
    EXPECT_EQ(app.screen().bounds(), (Rect{0, 0, 390, 844}));
    ASSERT_NE(app.rootViewController(), nullptr);
    bool ran = false;
    platform::RunLoop::main().post([&] { ran = true; });
    backend.newFrame();
    EXPECT_TRUE(ran);
  }
  EXPECT_EQ(app.delegate(), nullptr);
  app.screen().setBounds(screen);
}

TEST_F(BackendInputTest, TapsFireButtonsOnlyWhenTheyEndInside) {
  // (150,430) is the middle of the button. The mouse goes down there too but lifts at (150,700),
  // below the button and the field, so the count stays at 1.
  backend->processEvent(finger(SDL_FINGERDOWN, 1, 150, 430));
  backend->processEvent(finger(SDL_FINGERUP, 1, 150, 430));
  EXPECT_EQ(taps, 1);
  backend->processEvent(mouse(SDL_MOUSEBUTTONDOWN, 150, 430));
  backend->processEvent(mouse(SDL_MOUSEMOTION, 150, 700));
  backend->processEvent(mouse(SDL_MOUSEBUTTONUP, 150, 700));
  EXPECT_EQ(taps, 1);
}

TEST_F(BackendInputTest, TypingEditsTheFieldBeingEdited) {
  // Nothing is being edited: text is not the kit's.
  EXPECT_FALSE(backend->processEvent(text("x")));
  backend->processEvent(mouse(SDL_MOUSEBUTTONDOWN, 100, 630));
  backend->processEvent(mouse(SDL_MOUSEBUTTONUP, 100, 630));
  ASSERT_TRUE(field->isEditing());
  EXPECT_TRUE(backend->processEvent(text("pla")));
  // "pla" and "yér" join to "playér", and Backspace then removes the r alone, leaving the two-byte
  // é whole.
  EXPECT_TRUE(backend->processEvent(text("yér")));
  EXPECT_TRUE(backend->processEvent(key(SDLK_BACKSPACE)));
  EXPECT_EQ(field->text(), "playé");
  // A letter key is not taken, since its character comes in a separate text event. Return is
  // taken, and the delegate then ends the editing, so the next text is refused.
  EXPECT_FALSE(backend->processEvent(key(SDLK_a)));
  EXPECT_TRUE(backend->processEvent(key(SDLK_RETURN)));
  EXPECT_EQ(returns->returns, 1);
  EXPECT_FALSE(field->isEditing());
  EXPECT_FALSE(backend->processEvent(text("z")));
  EXPECT_EQ(field->text(), "playé");
}

TEST_F(BackendInputTest, TapOnAnAlertButtonRunsItsHandler) {
  auto alert = std::make_shared<platform::AlertController>("Title", "Message");
  int handled = 0;
  alert->addAction({"OK", platform::AlertActionStyle::Default, [&] { ++handled; }});
  root->presentViewController(alert, true);
  auto ok = alert->actionButtons().at(0);
  // The place is worked out from the button itself, so the test does not depend on the alert's
  // layout. Bounds are in the button's own coordinates, while finger events need the screen's.
  Point centre = ok->convertToScreen({ok->bounds().width() / 2, ok->bounds().height() / 2});
  // A tap beside the box hits the dimmed backdrop, not the game beneath.
  backend->processEvent(finger(SDL_FINGERDOWN, 1, 150, 430));
  backend->processEvent(finger(SDL_FINGERUP, 1, 150, 430));
  EXPECT_EQ(taps, 0);
  backend->processEvent(finger(SDL_FINGERDOWN, 2, centre.x, centre.y));
  backend->processEvent(finger(SDL_FINGERUP, 2, centre.x, centre.y));
  // The results are checked only after a frame, which leaves room for work that the tap puts on
  // the main loop.
  backend->newFrame();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace vantorix::sdl2
