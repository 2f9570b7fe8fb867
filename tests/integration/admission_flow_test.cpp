#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "login/login_view.h"
#include "login/login_view_controller.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/timer.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/application_delegate.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/callback_recorder.h"
#include "support/http_test_server.h"
#include "support/manual_clock_scope.h"
#include "support/temp_documents.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using platform::RunLoop;

const std::string T = "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX0123";
constexpr const char* kValidate = "/m/launch/project/validate";
constexpr const char* kLogin = "/m/launch/project/auth/ios";

using Recorder = test::CallbackRecorder;

// The kit over a bare parent controller, on the manual clock, with a real
// session service on the loopback interface.
class AdmissionFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTORIX_SERVICE_BASE_URL", server.url("").c_str(), 1);
    platform::Bundle::main().setInfo({{"CFBundleURLTypes", {{{"CFBundleURLSchemes", {"game-scheme"}}}}}});
    sdk.setParentViewController(parent);
    // The parent is the root of the app's window, so what it presents is on screen.
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(std::make_shared<platform::Window>(platform::Screen::main().bounds()));
    delegate->window()->setRootViewController(parent);
    platform::Application::shared().setDelegate(delegate);
  }
  void TearDown() override { platform::Application::shared().setDelegate(nullptr); }

  void answerCheck(bool valid, std::chrono::milliseconds delay = {}) {
    server.enqueueAnswer(kValidate, {.body = valid ? R"({"valid":true})" : R"({"valid":false})",
                                     .contentType = "application/json",
                                     .delay = delay});
  }

  bool pumpUntil(const std::function<bool()>& condition) { return RunLoop::main().runUntil(condition, 10s); }

  // Moves the clock on and runs what falls due, with the work it posts.
  void advance(std::chrono::seconds duration) {
    clock->advance(duration);
    RunLoop::main().runUntilIdle();
  }

  std::shared_ptr<LoginViewController> loginScreen() const {
    return std::dynamic_pointer_cast<LoginViewController>(parent->presentedViewController());
  }

  // A player logging in through the screen that is up, against the service.
  void logInThroughTheScreen() {
    auto login = loginScreen();
    ASSERT_TRUE(login);
    server.enqueueAnswer(kLogin, {.body = R"({"authed":true})", .contentType = "application/json"});
    login->view();
    auto form = login->loginView();
    ASSERT_TRUE(form);
    form->txtUsername()->setText("player");
    form->txtPassword()->setText("secret");
    const auto sent = server.requests().size();
    form->loginButtonClicked();
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() > sent; }));
    EXPECT_EQ(server.requests().back().path, kLogin);
    ASSERT_TRUE(pumpUntil([&] { return !sdk.isLoginPageVisible(); }));
    EXPECT_EQ(parent->lastDismissalAnimated(), true) << "the screen dismisses itself, animated";
    RunLoop::main().runUntilIdle();
  }

  // Refused check, login screen up, login through it: arms a re-login timer.
  void admitThroughALogin(Recorder& recorder) {
    const auto before = recorder.calls();
    answerCheck(false);
    sdk.validate(recorder.callback());
    ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
    logInThroughTheScreen();
    ASSERT_TRUE(pumpUntil([&] { return recorder.calls() == before + 1; }));
  }

  std::optional<std::string> authorizationOf(std::size_t request) const {
    return server.requests().at(request).header("Authorization");
  }

  test::ManualClockScope clock;
  test::TempDocuments documents;
  test::HttpTestServer server;
  std::shared_ptr<platform::ViewController> parent = std::make_shared<platform::ViewController>();
  VantorixSDK& sdk = VantorixSDK::sharedInstance();
};

TEST_F(AdmissionFlow, RefusedCheckShowsTheLoginScreenAndAnAdmittingUrlDismissesIt) {
  Recorder recorder;
  answerCheck(false);
  answerCheck(true);

  sdk.validate(recorder.callback());
  ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
  EXPECT_EQ(authorizationOf(0), std::nullopt);
  EXPECT_EQ(parent->lastPresentationAnimated(), true);
  EXPECT_EQ(loginScreen()->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
  EXPECT_EQ(recorder.calls(), 0u);

  sdk.processUrlRequest("game-scheme://validate?launchToken=" + T);
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls() == 1 && !sdk.isLoginPageVisible(); }));
  EXPECT_EQ(authorizationOf(1), T);
  EXPECT_EQ(parent->lastDismissalAnimated(), false);
  EXPECT_TRUE(recorder.value(0));
  EXPECT_NE(recorder.thread(0), std::this_thread::get_id());
  // No login through the screen, so no re-login timer.
  EXPECT_EQ(sdk.timer(), nullptr);
}

TEST_F(AdmissionFlow, AVerdictOvertakenByANewerAdmissionStillAnswersItsOwnCallback) {
  // The first check is answered last. Its refusal must not put the login
  // screen over the player the newer token just admitted; either way its own
  // callback learns that the player stands admitted.
  for (const bool lateAdmits : {true, false}) {
    SCOPED_TRACE(lateAdmits ? "late admission" : "late refusal");
    Recorder first, second;
    const auto sent = server.requests().size();
    answerCheck(lateAdmits, 500ms);
    answerCheck(true);
    sdk.validate(first.callback());
    ASSERT_TRUE(server.waitForRequests(sent + 1, 10s));
    sdk.setAuthToken(T);
    sdk.validate(second.callback());
    ASSERT_TRUE(pumpUntil([&] { return first.calls() == 1 && second.calls() == 1; }));
    EXPECT_TRUE(first.value(0));
    EXPECT_TRUE(second.value(0));
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(sdk.isLoginPageVisible());
    EXPECT_EQ(sdk.timer(), nullptr);
  }
}

TEST_F(AdmissionFlow, ARefusalAndANewerAdmissionAnsweredTogetherLeaveTheGameOnScreen) {
  // Two network threads take the two verdicts at about the same moment. The
  // main loop must do their screen work in the order they were recorded, or
  // the older refusal's login screen comes up after the newer dismissal.
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // A parent of its own each round, so that its presentations are this round's.
    parent = std::make_shared<platform::ViewController>();
    sdk.setParentViewController(parent);
    platform::Application::shared().delegate()->window()->setRootViewController(parent);
    Recorder first, second;
    const auto sent = server.requests().size();
    answerCheck(false, 20ms);
    answerCheck(true, 20ms);
    sdk.setAuthToken(std::nullopt);
    sdk.validate(first.callback());
    ASSERT_TRUE(server.waitForRequests(sent + 1, 10s));
    sdk.setAuthToken(T);
    sdk.validate(second.callback());
    // The refusal, taken first, puts up a login screen holding its callback;
    // taken last, it answers its callback at once.
    ASSERT_TRUE(pumpUntil([&] {
      return second.calls() == 1 && (first.calls() == 1 || parent->lastPresentationAnimated());
    }));
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(second.value(0));
    ASSERT_FALSE(sdk.isLoginPageVisible());
  }
}

// The login screens the kit shows report only successes; a screen of another
// kind may report false, and then the closing alert must come up over it.
TEST_F(AdmissionFlow, ALoginScreenThatReportsFalseEndsInTheClosingAlert) {
  struct Case {
    const char* what;
    bool hostCallback;
    bool timerScreen;
  };
  const Case cases[] = {
      {"host callback", true, false},
      {"internal callback", false, false},
      {"re-login timer's screen", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    if (c.timerScreen) {
      sdk.timerFired(nullptr);
    } else {
      answerCheck(false);
      sdk.validate(c.hostCallback ? recorder.callback() : BoolCallback{});
    }
    ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
    auto login = loginScreen();
    ASSERT_TRUE(login->callback());
    login->callback()(false);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(sdk.timer(), nullptr);
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(login->presentedViewController());
    if (c.hostCallback) {
      // The host decides what a refusal means.
      ASSERT_EQ(recorder.calls(), 1u);
      EXPECT_FALSE(recorder.value(0));
      EXPECT_EQ(alert, nullptr);
    } else {
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->message(), "Please start your gameplay session through the Vantorix iOS app!");
    }
    parent->dismissViewController(false);
  }
}

TEST_F(AdmissionFlow, LaunchUrlsStoreTokensAndRecheckOnlyOnceValidateWasCalled) {
  Recorder recorder;
  sdk.processUrlRequest("game-scheme://settings?launchToken=" + T + "&gameEventUrl=" + server.url("/g"));
  sdk.processUrlRequest("game-scheme://validate?launchToken=" + T);
  EXPECT_EQ(_authToken.get(), T);
  EXPECT_EQ(VantorixSDK::getUserId(), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(_recordingStartedAt, -1) << "neither URL configures the recording";
  EXPECT_EQ(_gameEventUrl.get(), std::nullopt);

  answerCheck(true);
  sdk.validate(recorder.callback());
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls() == 1; }));
  ASSERT_EQ(server.requests().size(), 1u) << "the token before validate() was only stored";
  EXPECT_EQ(authorizationOf(0), T);

  // A URL that configures the recording and brings an empty token: the
  // recording is initialised, the token cleared and checked again without one.
  answerCheck(false);
  sdk.processUrlRequest("game-scheme://validate?launchToken=&gameEventUrl=" + server.url("/g?q=ab+cd&n=60") +
                        "&recordingStartedAt=1700000000000");
  EXPECT_EQ(_gameEventUrl.get(), server.url("/g?q=ab%2Bcd&n=60"));
  EXPECT_EQ(_inputEventUrl.get(), std::nullopt);
  EXPECT_EQ(_recordingStartedAt, 1700000000000);
  EXPECT_EQ(_authToken.get(), std::nullopt);
  EXPECT_EQ(VantorixSDK::getUserId(), "no-user-id");
  ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(authorizationOf(1), std::nullopt);
}

TEST_F(AdmissionFlow, WithoutACallbackAnAdmittingVerdictStillDismissesTheLoginScreen) {
  answerCheck(false);
  answerCheck(true);
  sdk.validate({});
  ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
  sdk.validate({});
  ASSERT_TRUE(pumpUntil([&] { return !sdk.isLoginPageVisible(); }));
  EXPECT_EQ(parent->presentedViewController(), nullptr);
}

TEST_F(AdmissionFlow, ALoginCallsBackOnTheMainThreadAndAsksAgainEvery600Seconds) {
  Recorder recorder;
  admitThroughALogin(recorder);
  EXPECT_TRUE(recorder.value(0));
  EXPECT_EQ(recorder.thread(0), std::this_thread::get_id());
  ASSERT_NE(sdk.timer(), nullptr);
  const auto timer = sdk.timer();

  advance(599s);
  EXPECT_FALSE(sdk.isLoginPageVisible());
  advance(1s);
  ASSERT_TRUE(sdk.isLoginPageVisible());
  const auto first = loginScreen();

  // A tick while a login screen is up shows no second one.
  advance(600s);
  EXPECT_EQ(loginScreen(), first);
  EXPECT_EQ(first->presentedViewController(), nullptr);

  // A login through a tick's screen arms nothing; the same timer goes on.
  logInThroughTheScreen();
  EXPECT_EQ(sdk.timer(), timer);
  EXPECT_EQ(recorder.calls(), 1u);
  advance(599s);
  EXPECT_FALSE(sdk.isLoginPageVisible());
  advance(1s);
  EXPECT_TRUE(sdk.isLoginPageVisible());
  EXPECT_NE(loginScreen(), first);
}

TEST_F(AdmissionFlow, ALaterLoginReplacesTheReloginTimer) {
  Recorder recorder;
  admitThroughALogin(recorder);
  const auto older = sdk.timer();
  advance(300s);
  admitThroughALogin(recorder);
  EXPECT_NE(sdk.timer(), older);
  EXPECT_FALSE(older->isValid());

  // The older timer would have ticked now; only the newer one, 600 s after its login, does.
  advance(300s);
  EXPECT_FALSE(sdk.isLoginPageVisible());
  advance(300s);
  EXPECT_TRUE(sdk.isLoginPageVisible());
}

TEST_F(AdmissionFlow, OnlyTheClosingAlertIsPresentedOverAControllerAlreadyPresented) {
  for (const bool loginUp : {false, true}) {
    SCOPED_TRACE(loginUp ? "login screen up" : "another alert up");
    std::shared_ptr<platform::ViewController> up;
    if (loginUp) {
      up = std::make_shared<LoginViewController>(BoolCallback{});
    } else {
      up = std::make_shared<platform::AlertController>("Other", "up");
    }
    parent->presentViewController(up, false);
    sdk.showLoginPage({});
    sdk.timerFired(nullptr);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(parent->presentedViewController(), up);
    EXPECT_EQ(up->presentedViewController(), nullptr);
    // Only the closing alert goes on top of what is up.
    sdk.terminateWithPopup();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(parent->presentedViewController(), up);
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(up->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Vantorix by Quor");
    parent->dismissViewController(false);
  }
}

TEST(AdmissionWithoutParent, PresentsNothingAndSeesNoLoginScreen) {
  auto& sdk = VantorixSDK::sharedInstance();
  sdk.showLoginPage({});
  sdk.timerFired(nullptr);
  sdk.terminateWithPopup();
  sdk.dismissLoginPage();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(sdk.isLoginPageVisible());
}

TEST(ClosingAlert, ItsOnlyButtonEndsTheProcessWithStatus255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& sdk = VantorixSDK::sharedInstance();
  auto parent = std::make_shared<platform::ViewController>();
  sdk.setParentViewController(parent);

  sdk.terminateWithPopup();
  RunLoop::main().runUntilIdle();
  auto alert = std::dynamic_pointer_cast<platform::AlertController>(parent->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(parent->lastPresentationAnimated(), true);
  EXPECT_EQ(alert->preferredStyle(), platform::AlertControllerStyle::Alert);
  EXPECT_EQ(alert->title(), "Vantorix by Quor");
  EXPECT_EQ(alert->message(), "Please start your gameplay session through the Vantorix iOS app!");
  ASSERT_EQ(alert->actions().size(), 1u);
  EXPECT_EQ(alert->actions()[0].title, "OK");
  EXPECT_EQ(alert->actions()[0].style, platform::AlertActionStyle::Default);

  EXPECT_EXIT(alert->performAction(0), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace vantorix
