/*
 * Plays a player's login from typed text and a tapped button through to what the host sees, with a
 * loopback HTTP server giving the verdict. Each test presents the controller on the fixture's
 * root, and an accepted login shows up there as a dismissal plus a callback, a refused one as an
 * alert on top of the controller. The answer arrives some time after the tap, so the tests set the
 * server's answer first, tap, and then poll with eventually before they check anything that
 * depends on it.
 */
#include "facade/facade.h"
#include "login/login_view_controller.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "login/login_view.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/player_input.h"
#include "support/test_kit.h"

namespace vantorix {
namespace {

using platform::AlertController;
using platform::Application;
using test::HttpTestServer;

constexpr char kLoginPath[] = "/m/launch/project/auth/ios";

HttpTestServer::Answer authed(bool value) {
  HttpTestServer::Answer a;
  a.body = value ? R"({"authed": true})" : R"({"authed": false})";
  a.contentType = "application/json";
  return a;
}

// The host's side, in a kit of the test's own: a window with a root
// controller on the kit's app, a session service on loopback, and an app that
// declares the URL types it is given.
class LoginScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    own.platform().bundle().setServiceBaseUrl(server.url(""));
    // Three schemes in two types, so that a request carrying "firstgame" rules out both the last
    // scheme of the first type and the second type.
    declareUrlTypes(nlohmann::json::parse(
        R"([{"CFBundleURLSchemes": ["firstgame", "secondgame"]}, {"CFBundleURLSchemes": ["othergame"]}])"));
    root = std::make_shared<platform::ViewController>();
    auto window = std::make_shared<platform::Window>(app().screen().bounds());
    window->setRootViewController(root);
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(window);
    app().setDelegate(delegate);
  }

  void declareUrlTypes(nlohmann::json types) {
    nlohmann::json info = nlohmann::json::object();
    // A null leaves the key out altogether, while an empty array is stored as an empty list; the
    // scheme test needs both.
    if (!types.is_null()) info["CFBundleURLTypes"] = std::move(types);
    own.platform().bundle().setInfo(std::move(info));
  }

  Application& app() { return own.platform().application(); }
  void tap(const std::shared_ptr<platform::View>& view) { test::tap(app(), view); }
  void type(const std::shared_ptr<platform::TextField>& field, const std::string& text) {
    test::type(app(), field, text);
  }
  bool eventually(const std::function<bool()>& condition) { return own.eventually(condition); }
  void runUntilIdle() { own.platform().runLoop().runUntilIdle(); }

  // Presents a login screen whose callback records what it receives.
  std::shared_ptr<LoginViewController> present(bool withCallback = true) {
    // Stays empty when no callback is wanted, and the controller then has nothing to call.
    BoolCallback callback;
    if (withCallback) {
      callback = [this](bool value) {
        results.push_back(value);
        callbackThreads.push_back(std::this_thread::get_id());
      };
    }
    auto controller = std::make_shared<LoginViewController>(callback, own.facade().validation(), own.platform());
    root->presentViewController(controller, true);
    return controller;
  }

  // Null both when nothing is presented and when what is presented is no alert, so it can serve as
  // a polling condition.
  std::shared_ptr<AlertController> alertOver(const std::shared_ptr<LoginViewController>& controller) {
    return std::dynamic_pointer_cast<AlertController>(controller->presentedViewController());
  }

  // Declared before the kit and so destroyed after it: the server outlives whatever in the kit may
  // still be talking to it.
  HttpTestServer server;
  test::TestKit own;
  std::shared_ptr<platform::ViewController> root;
  // One entry for each call, so comparing with a single true checks the value and the number of
  // calls at once.
  std::vector<bool> results;
  std::vector<std::thread::id> callbackThreads;
};

TEST_F(LoginScreen, ASuccessfulLoginDismissesTheScreenAndCallsBackOnceWithTrue) {
  server.setAnswer(kLoginPath, authed(true));
  auto controller = present();
  EXPECT_EQ(controller->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
  auto form = controller->loginView();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->frame(), app().screen().bounds());

  type(form->txtUsername(), "alice");
  type(form->txtPassword(), "s3cret");
  tap(form->btnLogin());
  ASSERT_TRUE(eventually([&] { return !results.empty(); }));
  // The wait ends at the first callback; draining the loop lets a second call or a pending
  // dismissal happen before the checks.
  runUntilIdle();

  EXPECT_EQ(results, std::vector<bool>{true});
  // The callback has to run on the thread that drives the run loop, here the test's own.
  EXPECT_EQ(callbackThreads.front(), std::this_thread::get_id());
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(root->lastDismissalAnimated(), true);
  EXPECT_FALSE(form->btnLogin()->isEnabled());

  // The app's URL scheme is the first scheme of its first URL type.
  ASSERT_EQ(server.requests().size(), 1u);
  // Compared as parsed JSON, so key order is free but an extra or missing field fails.
  EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body),
            (nlohmann::json{{"username", "alice"}, {"password", "s3cret"}, {"urlScheme", "firstgame"}}));
}

TEST_F(LoginScreen, ARefusedLoginShowsTheAlertAndHandsTheFormBackAfterOK) {
  test::LogCapture& log = own.log();
  // Answers are used in the order they are queued: the first attempt is refused, the second
  // accepted.
  server.enqueueAnswer(kLoginPath, authed(false));
  server.enqueueAnswer(kLoginPath, authed(true));
  auto controller = present();
  auto form = controller->loginView();
  type(form->txtUsername(), "bob");
  type(form->txtPassword(), "wrong-pass");
  tap(form->btnLogin());
  ASSERT_TRUE(eventually([&] { return alertOver(controller) != nullptr; }));

  auto alert = alertOver(controller);
  EXPECT_EQ(alert->title(), "Vantorix by Quor");
  EXPECT_EQ(alert->message(), "Invalid username or password!");
  EXPECT_EQ(alert->preferredStyle(), platform::AlertControllerStyle::Alert);
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0].title, "OK");
  EXPECT_EQ(alert->actions()[0].style, platform::AlertActionStyle::Default);
  EXPECT_EQ(controller->lastPresentationAnimated(), true);
  // The button stays disabled while the alert is up; only the tap on OK enables it again.
  EXPECT_FALSE(form->btnLogin()->isEnabled());
  EXPECT_TRUE(results.empty());

  ASSERT_EQ(alert->actionButtons().size(), 1u);
  tap(alert->actionButtons()[0]);
  runUntilIdle();
  EXPECT_EQ(controller->presentedViewController(), nullptr);
  // OK closes the alert alone, and the login screen stays presented with its texts kept.
  EXPECT_EQ(root->presentedViewController(), controller);
  EXPECT_TRUE(form->btnLogin()->isEnabled());
  EXPECT_EQ(form->txtUsername()->text(), "bob");
  EXPECT_EQ(form->txtPassword()->text(), "wrong-pass");
  EXPECT_TRUE(results.empty());

  // The player tries again at once, and this time gets in.
  tap(form->btnLogin());
  ASSERT_TRUE(eventually([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(root->presentedViewController(), nullptr);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("wrong-pass"), std::string::npos) << line;
}

TEST_F(LoginScreen, WithoutACallbackASuccessStillDismisses) {
  server.setAnswer(kLoginPath, authed(true));
  auto controller = present(/*withCallback=*/false);
  tap(controller->loginView()->btnLogin());
  // Without a callback the results stay empty, so the dismissal is the only sign that the login is
  // over.
  ASSERT_TRUE(eventually([&] { return root->presentedViewController() == nullptr; }));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LoginScreen, AnAppWithoutAUrlSchemeFailsTheAttemptWithoutARequestAndTheLogSaysWhy) {
  test::LogCapture& log = own.log();
  // The server would accept, so a request sent by mistake would dismiss the screen instead of
  // raising the alert.
  server.setAnswer(kLoginPath, authed(true));
  // In order: no key at all, no types, a type without schemes, a type with an empty scheme list,
  // and an entry that is not an object.
  const std::vector<std::string> declarations = {
      "null",
      "[]",
      R"([{}])",
      R"([{"CFBundleURLSchemes": []}])",
      R"(["not a dictionary"])",
  };
  for (const auto& declaration : declarations) {
    SCOPED_TRACE(declaration);
    declareUrlTypes(nlohmann::json::parse(declaration));
    auto controller = present();
    auto form = controller->loginView();
    tap(form->btnLogin());
    ASSERT_TRUE(eventually([&] { return alertOver(controller) != nullptr; }));
    EXPECT_EQ(alertOver(controller)->message(), "Invalid username or password!");
    alertOver(controller)->performAction(0);
    EXPECT_TRUE(form->btnLogin()->isEnabled());
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(log.count("SDK > Login not sent: the app declares no URL scheme (set one in code or in the app "
                        "information file)"),
              1u);
    // Clearing the log keeps the expected count at one for each declaration, and the dismissal
    // frees root to present the next screen.
    log.clear();
    root->dismissViewController(false);
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vantorix
