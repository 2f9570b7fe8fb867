/*
 * Sends touches and text into an Application and checks which view, controller or control reacts,
 * and in what order. For the routing tests, Screen1 builds a small window whose views and
 * controller write into one shared log, so the order of the log is the order of delivery. A touch
 * goes from the app to the view under the finger, then upwards for as long as each receiver hands
 * it on. Text goes to the field that is first responder of that app.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/backend_host.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vantorix::platform {
namespace {

// Writes every handler call into a shared log as "<name>.<phase>", then, if
// told to, hands the touches on as the base class does.
template <class Base>
class Recording : public Base {
 public:
  // The trailing arguments go to Base. The log is only borrowed and has to stay alive for as long
  // as a handler can run.
  template <class... Args>
  Recording(std::string name, std::vector<std::string>* log, bool passOn, Args&&... args)
      : Base(std::forward<Args>(args)...), _name(std::move(name)), _log(log), _passOn(passOn) {}
  // note() runs before the base call, because that call is what reaches the next receiver; the
  // other order would log the superviews ahead of this view.
  void touchesBegan(const TouchSet& t, const Event& e) override {
    if (note("began", t)) Base::touchesBegan(t, e);
  }
  void touchesMoved(const TouchSet& t, const Event& e) override {
    if (note("moved", t)) Base::touchesMoved(t, e);
  }
  void touchesEnded(const TouchSet& t, const Event& e) override {
    if (note("ended", t)) Base::touchesEnded(t, e);
  }
  void touchesCancelled(const TouchSet& t, const Event& e) override {
    if (note("cancelled", t)) Base::touchesCancelled(t, e);
  }
  TouchSet lastTouches;

 private:
  bool note(const char* phase, const TouchSet& t) {
    _log->push_back(_name + "." + phase);
    lastTouches = t;
    return _passOn;
  }
  std::string _name;
  std::vector<std::string>* _log;
  bool _passOn;
};

using RecordingView = Recording<View>;
using RecordingController = Recording<ViewController>;

// window > controller's root view (full screen) > container (0,100 390x400) > leaf (10,10 100x100)
struct Screen1 {
  Application app;
  std::vector<std::string> log;
  std::shared_ptr<RecordingController> controller;
  std::shared_ptr<RecordingView> root, container, leaf;
  std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 390, 844});

  // With leafPassesOn false the leaf's touches end at the leaf. The controller does not hand on in
  // either case, so the chain ends there.
  explicit Screen1(bool leafPassesOn = true) {
    controller = std::make_shared<RecordingController>("controller", &log, false);
    root = std::make_shared<RecordingView>("root", &log, true, Rect{0, 0, 390, 844});
    container = std::make_shared<RecordingView>("container", &log, true, Rect{0, 100, 390, 400});
    leaf = std::make_shared<RecordingView>("leaf", &log, leafPassesOn, Rect{10, 10, 100, 100});
    controller->setView(root);
    root->addSubview(container);
    container->addSubview(leaf);
    window->setRootViewController(controller);
    auto delegate = std::make_shared<ApplicationDelegate>();
    delegate->setWindow(window);
    app.setDelegate(delegate);
  }
};

TEST(TouchDelivery, UnusedTouchesGoUpToTheSuperviewsThenTheController) {
  Screen1 s;
  auto& app = s.app;
  // (20,120) in the window is (20,20) in the container at (0,100) and (10,10) in the leaf at
  // (10,10), so the leaf is hit.
  app.touchDown(1, {20, 120});
  app.touchMoved(1, {25, 125});
  app.touchUp(1, {25, 125});
  std::vector<std::string> expected;
  for (const char* phase : {"began", "moved", "ended"}) {
    for (const char* who : {"leaf", "container", "root", "controller"}) expected.push_back(std::string(who) + "." + phase);
  }
  EXPECT_EQ(s.log, expected);

  Screen1 stops(/*leafPassesOn=*/false);
  stops.app.touchDown(2, {20, 120});
  EXPECT_EQ(stops.log, std::vector<std::string>{"leaf.began"});
}

TEST(TouchDelivery, TheTouchDownViewKeepsTheTouchWithOneStableObject) {
  Screen1 s(false);
  auto& app = s.app;
  app.touchDown(7, {20, 120});
  // This is the shared touch itself, not a snapshot: its phase and location change behind the same
  // pointer as later events arrive.
  auto first = s.leaf->lastTouches.at(0);
  EXPECT_EQ(first->locationInView(s.leaf), (Point{10, 10}));
  EXPECT_EQ(first->phase(), TouchPhase::Began);

  app.touchMoved(7, {300, 700});  // far outside the leaf: still the leaf's
  EXPECT_EQ(s.log.back(), "leaf.moved");
  EXPECT_EQ(s.leaf->lastTouches.at(0), first);
  // The leaf's corner is at (0,100) + (10,10) = (10,110) in the window, so (300,700) becomes
  // (290,590). With no view given, the window's coordinates come back.
  EXPECT_EQ(first->locationInView(s.leaf), (Point{290, 590}));
  EXPECT_EQ(first->locationInView(nullptr), (Point{300, 700}));

  app.touchCancelled(7);
  EXPECT_EQ(s.log.back(), "leaf.cancelled");
  EXPECT_EQ(first->phase(), TouchPhase::Cancelled);
  app.touchUp(7, {0, 0});  // the finger is gone: ignored
  EXPECT_EQ(s.log, (std::vector<std::string>{"leaf.began", "leaf.moved", "leaf.cancelled"}));
}

TEST(TouchDelivery, AViewWithoutMultipleTouchGetsOnlyItsFirstTouch) {
  for (bool multiple : {false, true}) {
    Screen1 s(false);
    s.leaf->setMultipleTouchEnabled(multiple);
    auto& app = s.app;
    app.touchDown(1, {20, 120});
    app.touchDown(2, {30, 130});
    app.touchMoved(2, {31, 131});
    app.touchUp(2, {31, 131});
    app.touchUp(1, {20, 120});
    // With multiple touch off, both entries are finger 1's. The whole log is compared, so this
    // also rules out that the refused finger goes to the container instead.
    std::vector<std::string> expected =
        multiple ? std::vector<std::string>{"leaf.began", "leaf.began", "leaf.moved", "leaf.ended", "leaf.ended"}
                 : std::vector<std::string>{"leaf.began", "leaf.ended"};
    EXPECT_EQ(s.log, expected) << multiple;
  }
}

TEST(TouchDelivery, ButtonFiresOnTouchUpInsideOnlyWhenEnabled) {
  struct Case {
    const char* name;
    bool enabled;
    Point down, up;
    bool disableBeforeUp;
    int fires;
  };
  // The button covers (0,100) to (100,200) in the window, in front of the leaf. (300,600) is below
  // the container, which ends at y 500, and lands on the root. A touch stays with the view it went
  // down on, so "began elsewhere" fires nothing though it is lifted over the button.
  const Case cases[] = {
      {"tap inside", true, {50, 150}, {60, 160}, false, 1},
      {"released outside", true, {50, 150}, {300, 600}, false, 0},
      {"disabled", false, {50, 150}, {50, 150}, false, 0},
      {"disabled while held", true, {50, 150}, {50, 150}, true, 0},
      {"began elsewhere", true, {300, 600}, {50, 150}, false, 0},
  };
  for (const auto& c : cases) {
    Screen1 s;
    auto button = std::make_shared<Button>(Rect{0, 0, 100, 100});
    s.container->addSubview(button);
    button->setEnabled(c.enabled);
    int fires = 0;
    button->addTarget([&] { ++fires; }, ControlEvent::TouchUpInside);
    auto& app = s.app;
    app.touchDown(1, c.down);
    if (c.disableBeforeUp) button->setEnabled(false);
    app.touchUp(1, c.up);
    EXPECT_EQ(fires, c.fires) << c.name;
    // Only "began elsewhere" starts at x 300: root and controller then log began and ended, four
    // entries. The empty log in the other cases shows that even a disabled button uses up its
    // touch.
    EXPECT_EQ(s.log.size(), c.down.x == 300 ? 4u : 0u) << c.name;  // a button never passes touches on
  }
}

TEST(TouchDelivery, ButtonTitlesFollowTheState) {
  Button b;
  b.setTitle("Login", ControlState::Normal);
  b.setTitle("Connecting...", ControlState::Disabled);
  b.setTitleColor(Color::white(), ControlState::Normal);
  EXPECT_EQ(b.currentTitle(), "Login");
  b.setEnabled(false);
  EXPECT_EQ(b.state(), ControlState::Disabled);
  EXPECT_EQ(b.currentTitle(), "Connecting...");
  EXPECT_EQ(b.currentTitleColor(), Color::white());  // falls back to Normal's
}

class ReturnCounter : public TextFieldDelegate {
 public:
  bool textFieldShouldReturn(TextField& field) override {
    seen.push_back(field.text());
    // Focus is given up here, inside the callback; the later check that the app has no first
    // responder depends on it.
    field.resignFirstResponder();
    return false;
  }
  std::vector<std::string> seen;
};

TEST(TouchDelivery, TextFieldEditingAndReturnReachTheFocusedFieldAndItsDelegate) {
  Screen1 s;
  // In the window the fields span y 300 to 380 and 390 to 470, so the taps at y 310 and 400 hit
  // one each, clear of the leaf, which ends at y 210.
  auto user = std::make_shared<TextField>(Rect{0, 200, 300, 80});
  auto password = std::make_shared<TextField>(Rect{0, 290, 300, 80});
  password->setSecureTextEntry(true);
  auto delegate = std::make_shared<ReturnCounter>();
  user->setDelegate(delegate);
  password->setDelegate(delegate);
  s.container->addSubview(user);
  s.container->addSubview(password);
  auto& app = s.app;

  app.insertText("lost");  // no field has the focus yet
  app.touchDown(1, {10, 310});
  app.touchUp(1, {10, 310});
  ASSERT_TRUE(user->isFirstResponder());
  app.insertText("ann");
  app.insertText("\xC3\xA9");  // é, two bytes
  app.deleteBackward();        // removes the whole character
  app.insertText("e");

  app.touchDown(1, {10, 400});
  app.touchUp(1, {10, 400});
  EXPECT_TRUE(password->isFirstResponder());
  EXPECT_FALSE(user->isFirstResponder());
  app.insertText("p\xC3\xA9");
  // The password is three bytes but two characters, and each character gets one bullet; text()
  // still returns what was typed.
  EXPECT_EQ(password->displayText(), "\u2022\u2022");

  app.returnPressed();
  EXPECT_EQ(user->text(), "anne");
  EXPECT_EQ(password->text(), "p\xC3\xA9");
  EXPECT_EQ(delegate->seen, std::vector<std::string>{"p\xC3\xA9"});
  EXPECT_EQ(app.firstResponder(), nullptr);
  app.insertText("x");  // nothing is focused any more
  EXPECT_EQ(password->text(), "p\xC3\xA9");
  EXPECT_TRUE(s.log.empty());  // the fields used their touches
}

TEST(TouchDelivery, AFieldTakesTheKeyboardOfTheAppThatDeliveredTheTapAndForgetsAnAppThatGoesAway) {
  // Declared outside the block so that it outlives both apps and can be asked about its focus
  // afterwards.
  auto field = std::make_shared<TextField>(Rect{0, 0, 100, 40});
  {
    Application app;
    auto root = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>(app.screen().bounds());
    window->setRootViewController(root);
    root->view()->addSubview(field);
    auto delegate = std::make_shared<ApplicationDelegate>();
    delegate->setWindow(window);
    app.setDelegate(delegate);

    app.touchDown(1, {10, 10});
    app.touchUp(1, {10, 10});
    EXPECT_EQ(app.firstResponder(), field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(Application::shared().firstResponder(), nullptr);
    BackendHost host(app);
    EXPECT_EQ(host.editedField(), field);
    EXPECT_TRUE(host.typeText("ab"));
    EXPECT_TRUE(host.pressBackspace());
    EXPECT_EQ(field->text(), "a");
    EXPECT_FALSE(BackendHost(Application::shared()).typeText("x"));  // that app edits nothing

    Application other;
    // No resign is needed first: taking the focus in one app releases it in the other, so the two
    // cannot both edit the field.
    ASSERT_TRUE(field->becomeFirstResponder(other));  // leaves the first app
    EXPECT_EQ(app.firstResponder(), nullptr);
    EXPECT_EQ(other.firstResponder(), field);
    EXPECT_TRUE(field->isFirstResponder());
  }
  // Both apps are gone, the one the field was first responder of included.
  EXPECT_FALSE(field->isFirstResponder());
  // Resigning with no app behind the field still succeeds.
  EXPECT_TRUE(field->resignFirstResponder());
}

TEST(TouchDelivery, TextFieldShowsPlaceholderAndInsetsTextPastItsLeftView) {
  TextField field(Rect{0, 0, 300, 80});
  field.setPlaceholder("Password");
  EXPECT_TRUE(field.isShowingPlaceholder());
  EXPECT_EQ(field.displayText(), "Password");
  field.setLeftView(std::make_shared<View>(Rect{0, 0, 20, 80}));
  EXPECT_EQ(field.textRect(), (Rect{0, 0, 300, 80}));  // mode Never
  // The left view takes room only once its mode shows it: the text then starts at its width, 20,
  // and keeps 300 - 20 = 280.
  field.setLeftViewMode(TextFieldViewMode::Always);
  EXPECT_EQ(field.textRect(), (Rect{20, 0, 280, 80}));
}

}  // namespace
}  // namespace vantorix::platform
