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
#include "support/manual_clock_scope.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using platform::Color;
using platform::Rect;
using platform::ViewController;

const std::string kFirstToken = "first-token-0123456789ab" "FIRST-PLAYER-00000000000";
const std::string kSecondToken = "second-token-0123456789a" "SECOND-PLAYER-0000000000";

// A controller whose view already shows the game.
std::shared_ptr<ViewController> gameController() {
  auto controller = std::make_shared<ViewController>();
  controller->view()->addSubview(std::make_shared<platform::View>(Rect{0, 0, 100, 100}));
  return controller;
}

void installRootController(const std::shared_ptr<ViewController>& controller) {
  auto window = std::make_shared<platform::Window>(platform::Screen::main().bounds());
  window->setRootViewController(controller);
  auto delegate = std::make_shared<platform::ApplicationDelegate>();
  delegate->setWindow(window);
  platform::Application::shared().setDelegate(delegate);
}

TEST(OverlayAttachment, FirstCallLaysATransparentFullScreenOverlayOnTopAndLaterCallsChangeNothing) {
  test::ManualClockScope clock;
  platform::Screen::main().setBounds({0, 0, 428, 926});
  auto& sdk = VantorixSDK::sharedInstance();
  const auto first = gameController(), second = gameController();

  sdk.initialiseOverlay(first, kFirstToken);
  const auto overlay = sdk.overlayView();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->frame(), (Rect{0, 0, 428, 926}));
  EXPECT_EQ(overlay->backgroundColor(), (Color{0, 0, 0, 0}));
  EXPECT_TRUE(overlay->isMultipleTouchEnabled());
  EXPECT_EQ(first->view()->subviews().back(), overlay);
  EXPECT_EQ(sdk.parentViewController(), first);
  EXPECT_EQ(VantorixSDK::getUserId(), "FIRST-PLAYER-00000000000");

  platform::Screen::main().setBounds({0, 0, 390, 844});
  sdk.initialiseOverlay(second, kSecondToken);
  sdk.showOverlay(second);
  EXPECT_EQ(sdk.overlayView(), overlay);
  EXPECT_EQ(overlay->frame(), (Rect{0, 0, 428, 926}));
  EXPECT_EQ(overlay->superview(), first->view());
  EXPECT_EQ(second->view()->subviews().size(), 1u);
  EXPECT_EQ(sdk.parentViewController(), first);
  EXPECT_EQ(_authToken.get(), kFirstToken);
  EXPECT_EQ(VantorixSDK::getUserId(), "FIRST-PLAYER-00000000000");
}

TEST(OverlayAttachment, AbsentControllerMeansTheAppsRootController) {
  const auto root = gameController();
  installRootController(root);
  auto& sdk = VantorixSDK::sharedInstance();
  sdk.initialiseOverlay(nullptr, std::nullopt);
  ASSERT_TRUE(sdk.overlayView());
  EXPECT_EQ(sdk.overlayView()->superview(), root->view());
  EXPECT_EQ(sdk.parentViewController(), root);
}

TEST(OverlayAttachment, WithoutAnyControllerTheOverlayExistsButIsShownNowhereAndTheLogSaysSo) {
  test::LogCapture log;
  platform::Application::shared().setDelegate(nullptr);
  auto& sdk = VantorixSDK::sharedInstance();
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

TEST(OverlayAttachment, TheLoginPageIsVisibleOnlyWhenItsParentIsInTheWindow) {
  auto& sdk = VantorixSDK::sharedInstance();
  const auto parent = gameController();
  sdk.initialiseOverlay(parent, std::nullopt);
  parent->presentViewController(std::make_shared<LoginViewController>([](bool) {}, Facade::shared().validation(), platform::Platform::process()), false);
  EXPECT_FALSE(sdk.isLoginPageVisible());  // free-standing: drawn nowhere
  installRootController(parent);
  EXPECT_TRUE(sdk.isLoginPageVisible());
  platform::Application::shared().setDelegate(nullptr);
}

TEST(OverlayAttachment, AbsentTokenClearsTheOneSetBefore) {
  auto& sdk = VantorixSDK::sharedInstance();
  sdk.setAuthToken(kFirstToken);
  ASSERT_EQ(VantorixSDK::getUserId(), "FIRST-PLAYER-00000000000");
  sdk.initialiseOverlay(gameController(), std::nullopt);
  EXPECT_EQ(_authToken.get(), std::nullopt);
  EXPECT_EQ(VantorixSDK::getUserId(), "no-user-id");
}

TEST(OverlayAttachment, TouchesAndWatermarkAskedForBeforeTheOverlayAreNotRemembered) {
  test::ManualClockScope clock;
  const auto controller = gameController();
  installRootController(controller);
  auto& sdk = VantorixSDK::sharedInstance();
  sdk.showTouches();
  sdk.showWatermark();
  EXPECT_FALSE(sdk.overlayView());

  sdk.initialiseOverlay(controller, std::nullopt);
  const auto overlay = sdk.overlayView();
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->touchesEnabled());
  EXPECT_FALSE(overlay->watermarkEnabled());
  EXPECT_FALSE(overlay->timer());
  platform::Application::shared().touchDown(1, {50, 50});
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(overlay->subviews().size(), 0u);  // no marker, no watermark label
}

}  // namespace
}  // namespace vantorix
