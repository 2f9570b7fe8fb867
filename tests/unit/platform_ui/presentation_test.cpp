/*
 * Follows view controllers, alerts and an Application through presenting, dismissing, touches and
 * drawing, all in memory. Where a test needs a complete screen, installRoot hangs a window and a
 * root controller on the app. Presenting then puts a view above that window: screenRoots lists the
 * result from back to front, drawList paints it in that order, and touches go to the topmost view.
 * Dismissing cuts the links again and makes the app let go of a keyboard field that leaves with
 * them.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/draw_command_printer.h"

namespace vantorix::platform {
namespace {

// Counts how often the view is loaded and notes whether it was already in place when viewDidLoad
// ran. loadView supplies the view through setView because it does not call the base class's
// version.
class CountingController : public ViewController {
 public:
  void loadView() override {
    ++loads;
    setView(std::make_shared<View>(Rect{0, 0, 10, 10}));
  }
  void viewDidLoad() override { loadedViewSeen = isViewLoaded(); }
  int loads = 0;
  bool loadedViewSeen = false;
};

// Gives `app` a window filling its screen, with a root controller.
std::shared_ptr<ViewController> installRoot(Application& app) {
  auto root = std::make_shared<ViewController>();
  auto window = std::make_shared<Window>(app.screen().bounds());
  window->setRootViewController(root);
  auto delegate = std::make_shared<ApplicationDelegate>();
  delegate->setWindow(window);
  // The delegate and the window are locals here, and the tests later reach the window through app,
  // so app has to keep the delegate alive and the delegate its window.
  app.setDelegate(delegate);
  return root;
}

TEST(Presentation, ViewLoadsOnceOnFirstUseAndKnowsItsController) {
  auto c = std::make_shared<CountingController>();
  EXPECT_FALSE(c->isViewLoaded());
  auto v = c->view();
  // The second call returns the stored view, so loads stays at 1.
  EXPECT_EQ(c->view(), v);
  EXPECT_EQ(c->loads, 1);
  EXPECT_TRUE(c->loadedViewSeen);
  EXPECT_EQ(v->viewController(), c);
  // Events a view does not handle pass to its controller next.
  EXPECT_EQ(v->nextResponder(), c);
}

TEST(Presentation, PresentAndDismissUpdateBothSidesAndASecondPresentDoesNothing) {
  Application app;
  auto root = installRoot(app);
  auto first = std::make_shared<ViewController>();
  auto second = std::make_shared<ViewController>();
  int completions = 0;

  root->presentViewController(first, true, [&] { ++completions; });
  EXPECT_EQ(root->presentedViewController(), first);
  EXPECT_EQ(first->presentingViewController(), root);
  // Nothing had asked for this view before, so presenting is what loaded it.
  EXPECT_TRUE(first->isViewLoaded());
  EXPECT_EQ(root->lastPresentationAnimated(), true);
  // The completion has already run when the call returns, even for an animated presentation; no
  // loop had to turn in between.
  EXPECT_EQ(completions, 1);

  root->presentViewController(second, false, [&] { ++completions; });  // already presenting
  // The refused call leaves no trace: second gets no presenter, the animated flag stays true
  // although false was passed, and the completion does not run.
  EXPECT_EQ(root->presentedViewController(), first);
  EXPECT_EQ(second->presentingViewController(), nullptr);
  EXPECT_EQ(root->lastPresentationAnimated(), true);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(first->nextResponder(), root);

  // first presents nothing itself, so its request ends its own presentation. The presenter, root,
  // is the one that records the animated flag.
  first->dismissViewController(false, [&] { ++completions; });  // the presented one asks
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(first->presentingViewController(), nullptr);
  EXPECT_EQ(root->lastDismissalAnimated(), false);
  EXPECT_EQ(completions, 2);

  root->dismissViewController(true, [&] { ++completions; });  // nothing to dismiss
  EXPECT_EQ(completions, 2);
  // Still false although true was passed: a call with nothing to dismiss records nothing and skips
  // its completion.
  EXPECT_EQ(root->lastDismissalAnimated(), false);
}

TEST(Presentation, DismissingFromBelowTakesTheWholeChainAndTouchesGoToTheTop) {
  Application app;
  auto root = installRoot(app);
  auto middle = std::make_shared<ViewController>();
  auto top = std::make_shared<ViewController>();
  root->presentViewController(middle, true);
  middle->presentViewController(top, true);
  auto roots = app.screenRoots();
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], app.window());
  EXPECT_EQ(roots[1], middle->view());
  EXPECT_EQ(roots[2], top->view());

  auto button = std::make_shared<Button>(Rect{0, 0, 100, 100});
  int taps = 0;
  button->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
  middle->view()->addSubview(button);  // covered by top's view
  app.touchDown(1, {50, 50});
  app.touchUp(1, {50, 50});
  // The top view takes the touch although it has no control at that point; the touch does not fall
  // through to the button beneath.
  EXPECT_EQ(taps, 0);

  // root knows only middle, so dismissing it has to undo middle's own presentation as well;
  // otherwise top would keep pointing to a presenter that has left the screen.
  root->dismissViewController(false);
  EXPECT_EQ(middle->presentedViewController(), nullptr);
  EXPECT_EQ(top->presentingViewController(), nullptr);
  EXPECT_EQ(app.screenRoots().size(), 1u);
}

TEST(Presentation, TappingAnAlertButtonDismissesTheAlertThenRunsItsHandler) {
  Application app;
  auto root = installRoot(app);
  auto alert = std::make_shared<AlertController>("Vantorix by Quor", "Invalid username or password!");
  std::vector<std::string> order;
  // Looks at root from inside the handler, so the recorded text tells whether the alert had
  // already gone at that moment.
  alert->addAction({"Retry", AlertActionStyle::Default, [&] {
                      order.push_back(root->presentedViewController() ? "retry while up" : "retry after dismissal");
                    }});
  alert->addAction({"OK", AlertActionStyle::Default, [&] { order.push_back("ok"); }});
  root->presentViewController(alert, true);

  ASSERT_EQ(alert->actionButtons().size(), 2u);
  EXPECT_EQ(alert->titleLabel()->text(), "Vantorix by Quor");
  EXPECT_EQ(alert->messageLabel()->text(), "Invalid username or password!");
  EXPECT_EQ(alert->actionButtons()[1]->currentTitle(), "OK");

  // Tap the middle of the first button, in screen points.
  auto button = alert->actionButtons()[0];
  // The button lies inside the alert's box, so its centre, given in its own coordinates, has to be
  // converted through its superviews before it can be used as a touch.
  Point centre = button->convertToScreen({button->bounds().width() / 2, button->bounds().height() / 2});
  app.touchDown(1, centre);
  app.touchUp(1, centre);
  EXPECT_EQ(order, std::vector<std::string>{"retry after dismissal"});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(root->lastDismissalAnimated(), true);

  // A dismissed alert can be presented again. performAction counts from zero, so 1 is "OK"; like a
  // tap, it dismisses the alert and runs the handler.
  root->presentViewController(alert, false);
  alert->performAction(1);
  alert->performAction(7);  // no such action
  EXPECT_EQ(order, (std::vector<std::string>{"retry after dismissal", "ok"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(Presentation, DrawListRunsBackToFrontAcrossPresentedScreens) {
  Application app;
  auto root = installRoot(app);
  // A different shade for each view, so a misplaced command shows which view it came from.
  auto shade = [](int i) { return Color::fromBytes(i, 0, 0); };
  app.window()->setBackgroundColor(shade(1));
  root->view()->setBackgroundColor(shade(2));
  auto card = std::make_shared<View>(Rect{10, 20, 100, 100});
  card->setBackgroundColor(shade(3));
  card->setAlpha(0.5);
  card->setMasksToBounds(true);
  card->setCornerRadius(8);
  auto inner = std::make_shared<View>(Rect{50, 50, 100, 100});
  inner->setBackgroundColor(shade(4));
  auto hidden = std::make_shared<View>(Rect{0, 0, 5, 5});
  hidden->setHidden(true);
  hidden->setBackgroundColor(shade(9));
  card->addSubview(inner);
  root->view()->addSubview(card);
  root->view()->addSubview(hidden);
  auto presented = std::make_shared<ViewController>();
  root->presentViewController(presented, false);
  presented->view()->setBackgroundColor(shade(5));

  Rect screen = app.screen().bounds();
  // Read from the view itself, so the expected order does not depend on where presenting puts it.
  Rect presentedFrame{presented->view()->convertToScreen({}), presented->view()->bounds().size};
  // inner lands at 10 + 50 = 60 and 20 + 50 = 70 with the card's alpha. It reaches 160 across
  // while the card ends at 110, so the clip does cut it. Shade 9 is missing because its view is
  // hidden.
  std::vector<DrawCommand> expected = {
      FillCommand{screen, 0, shade(1)},
      FillCommand{screen, 0, shade(2)},
      FillCommand{{10, 20, 100, 100}, 8, shade(3).withAlpha(0.5)},
      PushClipCommand{{10, 20, 100, 100}, 8},  // only the subviews are clipped
      FillCommand{{60, 70, 100, 100}, 0, shade(4).withAlpha(0.5)},
      PopClipCommand{},
      FillCommand{presentedFrame, 0, shade(5)},
  };
  EXPECT_EQ(drawList(app, 2.0).commands(), expected);
  EXPECT_EQ(drawList(app, 2.0).scale(), 2.0);
}

TEST(Presentation, PresentedViewsFillTheScreenOfTheAppTheyAreShownInAndLeaveItsKeyboardOnDismissal) {
  Application app;
  // Set before installRoot, which takes the window's size from these bounds.
  app.screen().setBounds({0, 0, 200, 300});
  auto root = installRoot(app);

  auto presented = std::make_shared<ViewController>();
  root->presentViewController(presented, false);
  auto alert = std::make_shared<AlertController>("Title", std::nullopt);
  alert->addAction({"OK", AlertActionStyle::Default, {}});
  presented->presentViewController(alert, false);
  EXPECT_EQ(presented->view()->frame(), (Rect{0, 0, 200, 300}));
  EXPECT_EQ(alert->view()->frame(), (Rect{0, 0, 200, 300}));
  // The buttons sit directly in the alert's box, whose middle must be that of the screen, 200 / 2
  // and 300 / 2.
  const Rect box = alert->actionButtons()[0]->superview()->frame();
  EXPECT_DOUBLE_EQ(box.minX() + box.width() / 2, 100);
  EXPECT_DOUBLE_EQ(box.minY() + box.height() / 2, 150);
  EXPECT_EQ(app.screenRoots().size(), 3u);
  EXPECT_TRUE(Application::shared().screenRoots().empty());  // nothing of it is on the process's screen

  auto field = std::make_shared<TextField>(Rect{0, 0, 100, 40});
  auto card = std::make_shared<View>(Rect{10, 10, 150, 150});
  // The field is nested in a card, so dismissal has to find it below the top level of the
  // presented view.
  card->addSubview(field);
  presented->view()->addSubview(card);
  ASSERT_TRUE(field->becomeFirstResponder(app));
  root->dismissViewController(false);
  // Both sides have to let go: the field no longer counts itself as first responder, and the app
  // keeps no reference to a field that is off the screen.
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(app.firstResponder(), nullptr);

  // Presented from a controller in no window: nothing to fill until a window sizes it.
  auto loose = std::make_shared<ViewController>();
  auto fromLoose = std::make_shared<ViewController>();
  loose->presentViewController(fromLoose, false);
  EXPECT_EQ(fromLoose->view()->frame(), Rect{});
}

// Builds the chain from app to delegate to window to root controller one link at a time. At each
// stage a lookup has to come back null, and not follow the missing link.
TEST(Presentation, ApplicationChainMayBreakAtAnyLink) {
  Application app;
  EXPECT_EQ(app.rootViewController(), nullptr);  // no delegate
  EXPECT_TRUE(app.screenRoots().empty());
  app.touchDown(1, {1, 1});  // nowhere to go: ignored
  app.touchUp(1, {1, 1});
  auto delegate = std::make_shared<ApplicationDelegate>();
  app.setDelegate(delegate);
  EXPECT_EQ(app.rootViewController(), nullptr);  // no window
  delegate->setWindow(std::make_shared<Window>());
  EXPECT_EQ(app.rootViewController(), nullptr);  // no root view controller
  // The window counts as a root of the screen even without a controller in it.
  EXPECT_EQ(app.screenRoots().size(), 1u);
}

}  // namespace
}  // namespace vantorix::platform
