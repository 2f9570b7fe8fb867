// How the facade creates the one overlay and lays it over the host's screen.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/facade.h"
#include "login/login_view_controller.h"
#include "overlay/overlay_view.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/log_capture.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using platform::Color;
using platform::Rect;
using platform::ViewController;

// Checks what the facade does with its first overlay call and with what comes before and after it.
// A test hands initialiseOverlay a controller and a token, either of which may be absent, then
// reads back the overlay's parent, frame and flags and the user id drawn from the token. The
// facade is one shared instance and the first overlay wins, so a test holds only if no overlay
// exists when it starts. The application's delegate is shared too, and decides which root
// controller stands in for an absent one.
const std::string kFirstToken = "first-token-0123456789ab" "FIRST-PLAYER-00000000000";
// Both tokens put 24 characters before the player's part, and getUserId is expected to return just
// what follows them.
const std::string kSecondToken = "second-token-0123456789a" "SECOND-PLAYER-0000000000";

// A controller whose view already shows the game.
std::shared_ptr<ViewController> gameController() {
  auto controller = std::make_shared<ViewController>();
  // This single child is the baseline: the overlay has to come after it in the parent, and a
  // controller that was passed over must still count exactly one subview.
  controller->view()->addSubview(std::make_shared<platform::View>(Rect{0, 0, 100, 100}));
  return controller;
}

// A kit of the test's own, whose app's window the tests set up as they need.
class OverlayAttachment : public ::testing::Test {
 protected:
  platform::Application& app() { return own.platform().application(); }
  std::string userId() const { return own.variables().userId.get(); }

  void installRootController(const std::shared_ptr<ViewController>& controller) {
    auto window = std::make_shared<platform::Window>(app().screen().bounds());
    window->setRootViewController(controller);
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(window);
    app().setDelegate(delegate);
  }

  test::TestKit own;
  VantorixSDK& sdk = own.sdk();
};

TEST_F(OverlayAttachment, FirstCallLaysATransparentFullScreenOverlayOnTopAndLaterCallsChangeNothing) {
  app().screen().setBounds({0, 0, 428, 926});
  const auto first = gameController(), second = gameController();

  sdk.initialiseOverlay(first, kFirstToken);
  const auto overlay = sdk.overlayView();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->frame(), (Rect{0, 0, 428, 926}));
  EXPECT_EQ(overlay->backgroundColor(), (Color{0, 0, 0, 0}));
  EXPECT_TRUE(overlay->isMultipleTouchEnabled());
  EXPECT_EQ(first->view()->subviews().back(), overlay);
  EXPECT_EQ(sdk.parentViewController(), first);
  EXPECT_EQ(userId(), "FIRST-PLAYER-00000000000");

  app().screen().setBounds({0, 0, 390, 844});
  sdk.initialiseOverlay(second, kSecondToken);
  sdk.showOverlay(second);
  EXPECT_EQ(sdk.overlayView(), overlay);
  EXPECT_EQ(overlay->frame(), (Rect{0, 0, 428, 926}));
  EXPECT_EQ(overlay->superview(), first->view());
  EXPECT_EQ(second->view()->subviews().size(), 1u);
  EXPECT_EQ(sdk.parentViewController(), first);
  EXPECT_EQ(own.variables().authToken.get(), kFirstToken);
  EXPECT_EQ(userId(), "FIRST-PLAYER-00000000000");
}

TEST_F(OverlayAttachment, AbsentControllerMeansTheAppsRootController) {
  const auto root = gameController();
  installRootController(root);
  sdk.initialiseOverlay(nullptr, std::nullopt);
  ASSERT_TRUE(sdk.overlayView());
  EXPECT_EQ(sdk.overlayView()->superview(), root->view());
  EXPECT_EQ(sdk.parentViewController(), root);
}

TEST_F(OverlayAttachment, WithoutAnyControllerTheOverlayExistsButIsShownNowhereAndTheLogSaysSo) {
  test::LogCapture& log = own.log();
  app().setDelegate(nullptr);
  sdk.initialiseOverlay(nullptr, std::nullopt);
  ASSERT_TRUE(sdk.overlayView());
  EXPECT_FALSE(sdk.overlayView()->superview());
  EXPECT_FALSE(sdk.parentViewController());
  sdk.showTouches();  // still forwarded
  EXPECT_TRUE(sdk.overlayView()->touchesEnabled());
  sdk.initialiseOverlay(nullptr, std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"SDK > No view controller and no root view controller: touch "
                                                  "markers, the watermark and the login screen cannot be shown"});
}

TEST_F(OverlayAttachment, TheLoginPageIsVisibleOnlyWhenItsParentIsInTheWindow) {
  const auto parent = gameController();
  sdk.initialiseOverlay(parent, std::nullopt);
  parent->presentViewController(
      std::make_shared<LoginViewController>([](bool) {}, own.facade().validation(), own.platform()), false);
  EXPECT_FALSE(sdk.isLoginPageVisible());  // free-standing: drawn nowhere
  installRootController(parent);
  EXPECT_TRUE(sdk.isLoginPageVisible());
}

TEST_F(OverlayAttachment, AbsentTokenClearsTheOneSetBefore) {
  sdk.setAuthToken(kFirstToken);
  ASSERT_EQ(userId(), "FIRST-PLAYER-00000000000");
  sdk.initialiseOverlay(gameController(), std::nullopt);
  EXPECT_EQ(own.variables().authToken.get(), std::nullopt);
  EXPECT_EQ(userId(), "no-user-id");
}

TEST_F(OverlayAttachment, TouchesAndWatermarkAskedForBeforeTheOverlayAreNotRemembered) {
  const auto controller = gameController();
  installRootController(controller);
  sdk.showTouches();
  sdk.showWatermark();
  EXPECT_FALSE(sdk.overlayView());

  sdk.initialiseOverlay(controller, std::nullopt);
  const auto overlay = sdk.overlayView();
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->touchesEnabled());
  EXPECT_FALSE(overlay->watermarkEnabled());
  EXPECT_FALSE(overlay->timer());
  app().touchDown(1, {50, 50});
  own.clock().advance(std::chrono::seconds(1));
  EXPECT_EQ(overlay->subviews().size(), 0u);  // no marker, no watermark label
}

}  // namespace
}  // namespace vantorix
