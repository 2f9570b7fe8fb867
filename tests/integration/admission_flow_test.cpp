#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "facade/facade.h"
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
#include "support/log_capture.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;

const std::string T = "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX0123";
constexpr const char* kValidate = "/m/launch/project/validate";
constexpr const char* kLogin = "/m/launch/project/auth/ios";

using Recorder = test::CallbackRecorder;

// An admission callback that records its calls and shows when the kit has let
// go of every copy of it: a check in flight holds one until its verdict has
// been taken, a login screen until it is gone. So a test knows that a verdict
// which was to do nothing has been taken.
class TrackedCallback {
 public:
  BoolCallback callback() {
    auto held = std::make_shared<char>();
    _held = held;
    return [inner = recorder.callback(), held](bool admitted) { inner(admitted); };
  }
  bool released() const { return _held.expired(); }

  Recorder recorder;

 private:
  std::weak_ptr<char> _held;
};

// A kit of the test's own over a bare parent controller, on its manual clock,
// with a real session service on the loopback interface.
class AdmissionFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    own.platform().bundle().setServiceBaseUrl(server.url(""));
    own.platform().bundle().setInfo({{"CFBundleURLTypes", {{{"CFBundleURLSchemes", {"game-scheme"}}}}}});
    sdk.setParentViewController(parent);
    // The parent is the root of the kit's app's window, so what it presents is on screen.
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    delegate->setWindow(std::make_shared<platform::Window>(app().screen().bounds()));
    delegate->window()->setRootViewController(parent);
    app().setDelegate(delegate);
  }

  platform::Application& app() { return own.platform().application(); }
  const KitVariables& variables() const { return own.variables(); }
  void runUntilIdle() { own.platform().runLoop().runUntilIdle(); }

  void answerCheck(bool valid, std::chrono::milliseconds delay = {}) {
    server.enqueueAnswer(kValidate, {.body = valid ? R"({"valid":true})" : R"({"valid":false})",
                                     .contentType = "application/json",
                                     .delay = delay});
  }

  // An answer that goes out only when the test releases its request.
  void holdCheck(bool valid) {
    server.enqueueAnswer(kValidate, {.body = valid ? R"({"valid":true})" : R"({"valid":false})",
                                     .contentType = "application/json",
                                     .held = true});
  }

  // The kit keeps the last admission callback for the checks of later launch
  // URLs; dropping that copy leaves the checks in flight its only holders.
  void forgetStoredCallback() { variables().validationCallback.set({}); }

  // A parent of its own, so that what it presents is this round's.
  void freshParent() {
    parent = std::make_shared<platform::ViewController>();
    sdk.setParentViewController(parent);
    app().delegate()->window()->setRootViewController(parent);
  }

  bool pumpUntil(const std::function<bool()>& condition) { return own.eventually(condition, 10s); }

  // Moves the clock on and runs what falls due, with the work it posts.
  void advance(std::chrono::seconds duration) {
    own.clock().advance(duration);
    runUntilIdle();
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
    runUntilIdle();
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

  test::HttpTestServer server;
  test::TestKit own;
  std::shared_ptr<platform::ViewController> parent = std::make_shared<platform::ViewController>();
  VantorixSDK& sdk = own.sdk();
};

// A kit that ends with a token check unanswered waits for the answer, so
// that the verdict never reaches an admission flow that has gone.
TEST(AdmissionAtTheKitsEnd, TheCheckInFlightIsAnsweredFirst) {
  test::HttpTestServer server;
  Recorder recorder;
  {
    test::TestKit own;
    own.platform().bundle().setServiceBaseUrl(server.url(""));
    server.enqueueAnswer(kValidate, {.body = R"({"valid":true})", .contentType = "application/json", .delay = 200ms});
    own.sdk().validate(recorder.callback());
  }
  ASSERT_EQ(recorder.calls(), 1u);
  EXPECT_TRUE(recorder.value(0));
}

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

// Two checks in flight, an older one without a token and a newer one with T,
// answered in a chosen order. The admission callback only ever hears true; a
// verdict that comes after the newer check's does no screen work, and an
// overtaken refusal calls nothing, while an overtaken admission still answers
// its own check.
TEST_F(AdmissionFlow, TheAdmissionCallbackHearsOnlyTrueInEveryOrderOfVerdicts) {
  struct Case {
    const char* what;
    bool olderAdmits;
    bool newerAdmits;
    bool newerFirst;
    std::size_t olderCalls;
    std::size_t newerCalls;
    bool loginUp;
  };
  const Case cases[] = {
      {"older refusal, then newer admission", false, true, false, 0, 1, false},
      {"newer admission, then older refusal", false, true, true, 0, 1, false},
      {"older refusal, then newer refusal", false, false, false, 0, 0, true},
      {"newer refusal, then older refusal", false, false, true, 0, 0, true},
      {"older admission, then newer refusal", true, false, false, 1, 0, true},
      {"newer refusal, then older admission", true, false, true, 1, 0, true},
      {"newer admission, then older admission", true, true, true, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    freshParent();
    TrackedCallback older, newer;
    const auto sent = server.requests().size();
    holdCheck(c.olderAdmits);
    holdCheck(c.newerAdmits);
    sdk.setAuthToken(std::nullopt);
    sdk.validate(older.callback());
    ASSERT_TRUE(server.waitForRequests(sent + 1, 10s));
    sdk.setAuthToken(T);
    sdk.validate(newer.callback());
    ASSERT_TRUE(server.waitForRequests(sent + 2, 10s));
    forgetStoredCallback();

    // Each verdict is taken once its check lets go of the callback or its
    // login screen comes up.
    const auto order = c.newerFirst ? std::array{&newer, &older} : std::array{&older, &newer};
    for (TrackedCallback* check : order) {
      const auto screenBefore = loginScreen();
      server.release(sent + (check == &newer ? 1 : 0));
      ASSERT_TRUE(pumpUntil([&] { return check->released() || (loginScreen() && loginScreen() != screenBefore); }));
    }
    runUntilIdle();
    EXPECT_EQ(older.recorder.calls(), c.olderCalls);
    EXPECT_EQ(newer.recorder.calls(), c.newerCalls);
    for (Recorder* recorder : {&older.recorder, &newer.recorder}) {
      for (std::size_t i = 0; i < recorder->calls(); ++i) EXPECT_TRUE(recorder->value(i));
    }
    EXPECT_EQ(sdk.isLoginPageVisible(), c.loginUp);
    EXPECT_EQ(sdk.timer(), nullptr);
  }
}

// The README's order: validate() before the launch URL is handled, so a check
// without a token goes out first and the launch URL's check second, both with
// the one callback. Whichever answers first, it hears true once.
TEST_F(AdmissionFlow, InTheReadmeOrderTheCallbackHearsTrueOnceWhicheverCheckAnswersFirst) {
  for (const bool admissionFirst : {false, true}) {
    SCOPED_TRACE(admissionFirst ? "the launch URL's admission first" : "the token-less refusal first");
    freshParent();
    sdk.setAuthToken(std::nullopt);
    TrackedCallback admission;
    const auto sent = server.requests().size();
    holdCheck(false);
    holdCheck(true);
    sdk.validate(admission.callback());
    ASSERT_TRUE(server.waitForRequests(sent + 1, 10s));
    sdk.processUrlRequest("game-scheme://validate?launchToken=" + T);
    ASSERT_TRUE(server.waitForRequests(sent + 2, 10s));
    EXPECT_EQ(authorizationOf(sent + 1), T);
    forgetStoredCallback();

    server.release(sent + (admissionFirst ? 1 : 0));
    ASSERT_TRUE(pumpUntil([&] {
      return admissionFirst ? admission.recorder.calls() == 1 : sdk.isLoginPageVisible();
    }));
    server.release(sent + (admissionFirst ? 0 : 1));
    ASSERT_TRUE(pumpUntil([&] { return admission.released(); }));
    runUntilIdle();
    ASSERT_EQ(admission.recorder.calls(), 1u);
    EXPECT_TRUE(admission.recorder.value(0));
    EXPECT_FALSE(sdk.isLoginPageVisible());
  }
}

TEST_F(AdmissionFlow, ARefusalAndANewerAdmissionAnsweredTogetherLeaveTheGameOnScreen) {
  // Two network threads take the two verdicts at about the same moment. The
  // main loop must do their screen work in the order they were recorded, or
  // the older refusal's login screen comes up after the newer dismissal.
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    freshParent();
    TrackedCallback first;
    Recorder second;
    const auto sent = server.requests().size();
    answerCheck(false, 20ms);
    answerCheck(true, 20ms);
    sdk.setAuthToken(std::nullopt);
    sdk.validate(first.callback());
    ASSERT_TRUE(server.waitForRequests(sent + 1, 10s));
    sdk.setAuthToken(T);
    sdk.validate(second.callback());
    // The refusal, taken first, puts up a login screen holding its callback;
    // taken last, it does nothing and lets go of its callback.
    ASSERT_TRUE(pumpUntil([&] { return second.calls() == 1 && (first.released() || parent->lastPresentationAnimated()); }));
    runUntilIdle();
    EXPECT_TRUE(second.value(0));
    EXPECT_EQ(first.recorder.calls(), 0u);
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
    runUntilIdle();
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
  EXPECT_EQ(variables().authToken.get(), T);
  EXPECT_EQ(variables().userId.get(), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(variables().recordingStartedAt.load(), -1) << "neither URL configures the recording";
  EXPECT_EQ(variables().gameEventUrl.get(), std::nullopt);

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
  EXPECT_EQ(variables().gameEventUrl.get(), server.url("/g?q=ab%2Bcd&n=60"));
  EXPECT_EQ(variables().inputEventUrl.get(), std::nullopt);
  EXPECT_EQ(variables().recordingStartedAt.load(), 1700000000000);
  EXPECT_EQ(variables().authToken.get(), std::nullopt);
  EXPECT_EQ(variables().userId.get(), "no-user-id");
  ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(authorizationOf(1), std::nullopt);
}

// A blank comes percent-encoded in the launch URL and goes to the check as it is.
TEST_F(AdmissionFlow, ATokenWithABlankIsCheckedAsItIsAndGivesItsIdentifier) {
  Recorder recorder;
  sdk.processUrlRequest("game-scheme://validate?launchToken=abcdefghijklmnopqrstuvwxABCDEFGHIJK%20MNOPQRSTUVWX%20tail");
  EXPECT_EQ(variables().userId.get(), "ABCDEFGHIJK MNOPQRSTUVWX");
  answerCheck(true);
  sdk.validate(recorder.callback());
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls() == 1; }));
  EXPECT_EQ(authorizationOf(0), "abcdefghijklmnopqrstuvwxABCDEFGHIJK MNOPQRSTUVWX tail");
  EXPECT_TRUE(recorder.value(0));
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

TEST_F(AdmissionFlow, TwoLoginsLeaveTwoReloginTimersTicking) {
  Recorder recorder;
  admitThroughALogin(recorder);
  const std::weak_ptr<platform::Timer> older = sdk.timer();
  advance(300s);
  admitThroughALogin(recorder);
  EXPECT_NE(sdk.timer(), older.lock());
  EXPECT_FALSE(older.expired()) << "the kit still holds the older timer";

  // The older timer asks at 600 s, the newer one at 900 s.
  advance(300s);
  ASSERT_TRUE(sdk.isLoginPageVisible());
  logInThroughTheScreen();
  advance(299s);
  EXPECT_FALSE(sdk.isLoginPageVisible());
  advance(1s);
  EXPECT_TRUE(sdk.isLoginPageVisible());
  EXPECT_EQ(recorder.calls(), 2u) << "a timer's login screen does not call the admission callback";
}

// A refusal whose login screen cannot be seen leaves the player waiting; the
// log says why.
TEST_F(AdmissionFlow, ARefusalWithNoScreenForTheLoginSaysSoInTheLog) {
  const std::string line = "SDK > The token check refused the player, but there is no screen to show the login on";
  struct Case {
    const char* what;
    std::shared_ptr<platform::ViewController> parent;
    bool logged;
  };
  const Case cases[] = {
      {"no view controller", nullptr, true},
      {"a view controller in no window", std::make_shared<platform::ViewController>(), true},
      {"the window's root view controller", parent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log(own.platform().log());
    sdk.setParentViewController(c.parent);
    answerCheck(false);
    sdk.validate({});
    if (c.logged) {
      EXPECT_TRUE(pumpUntil([&] { return log.contains(line); }));
    } else {
      ASSERT_TRUE(pumpUntil([&] { return sdk.isLoginPageVisible(); }));
      EXPECT_FALSE(log.contains(line));
    }
    EXPECT_EQ(log.count(line), c.logged ? 1u : 0u);
  }
}

TEST_F(AdmissionFlow, OnlyTheClosingAlertIsPresentedOverAControllerAlreadyPresented) {
  for (const bool loginUp : {false, true}) {
    SCOPED_TRACE(loginUp ? "login screen up" : "another alert up");
    std::shared_ptr<platform::ViewController> up;
    if (loginUp) {
      up = std::make_shared<LoginViewController>(BoolCallback{}, own.facade().validation(), own.platform());
    } else {
      up = std::make_shared<platform::AlertController>("Other", "up");
    }
    parent->presentViewController(up, false);
    sdk.showLoginPage({});
    sdk.timerFired(nullptr);
    runUntilIdle();
    EXPECT_EQ(parent->presentedViewController(), up);
    EXPECT_EQ(up->presentedViewController(), nullptr);
    // Only the closing alert goes on top of what is up.
    sdk.terminateWithPopup();
    runUntilIdle();
    EXPECT_EQ(parent->presentedViewController(), up);
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(up->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Vantorix by Quor");
    parent->dismissViewController(false);
  }
}

TEST(AdmissionWithoutParent, PresentsNothingAndSeesNoLoginScreen) {
  test::TestKit own;
  auto& sdk = own.sdk();
  sdk.showLoginPage({});
  sdk.timerFired(nullptr);
  sdk.terminateWithPopup();
  sdk.dismissLoginPage();
  own.platform().runLoop().runUntilIdle();
  EXPECT_FALSE(sdk.isLoginPageVisible());
}

TEST(ClosingAlert, ItsOnlyButtonEndsTheProcessWithStatus255) {
#ifdef VANTORIX_TESTS_UNDER_EMULATOR
  // Under an emulator the child cannot start this program again.
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  test::TestKit own;
  auto& sdk = own.sdk();
  auto parent = std::make_shared<platform::ViewController>();
  sdk.setParentViewController(parent);

  sdk.terminateWithPopup();
  own.platform().runLoop().runUntilIdle();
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
