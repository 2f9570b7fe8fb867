// Peers that answer without end, too much or too slowly: the kit keeps at
// most a small answer, ends every request by its deadline with its failure
// line, and one slow receiver never holds back a stream's next one.

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "session/validation.h"
#include "support/fault_receiver.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::FaultReceiver;
using Fault = FaultReceiver::Fault;

const std::string kToken = "SECRETSECRETSECRETSECRET" "0123456789abcdef01234567";

// A whole request may take a second here; nothing moving for a minute is
// the idle time-out, which none of these peers ever lets fire. The deadline
// is the process's HTTP session's: it goes back to its default after each test.
class HardeningPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::HttpSession::shared().setDeadlineForTesting(1s); }
  void TearDown() override { platform::HttpSession::shared().setDeadlineForTesting(300s); }
};

// Runs `own`'s main loop until `condition` holds.
bool waitFor(test::TestKit& own, const std::function<bool()>& condition) { return own.eventually(condition, 15s); }

TEST_F(HardeningPeerTest, ServiceAnswersTooLongOrTooSlowAreRefusedWithTheirLine) {
  FaultReceiver service;
  // Its token checks and logins, through the real transport.
  test::TestKit own;
  test::LogCapture& log = own.log();
  Validation& checks = own.facade().validation();
  own.platform().bundle().setServiceBaseUrl(service.url(""));
  // An answer that would admit if it were read whole.
  const std::string padded = R"({"valid": true, "authed": true})" + std::string(1 << 20, ' ');

  struct Case {
    Fault fault;
    std::string answer;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {Fault::None, padded, "The answer's body is longer than 65536 bytes"},
      {Fault::EndlessBody, "", "The answer's body is longer than 65536 bytes"},
      {Fault::GiantBody, "", "The answer's body is longer than 65536 bytes"},
      {Fault::EndlessHeaders, "", "The answer's header fields are longer than 65536 bytes"},
      {Fault::Trickle, "", "The request did not end within its deadline of 1000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FaultReceiver::faultName(c.fault));
    service.setFault(c.fault);
    service.setAnswerBody(c.answer);
    std::promise<bool> checked, loggedIn;
    checks.validate(kToken, [&](bool ok) { checked.set_value(ok); });
    checks.loginWithUsername("player", "password", "game-scheme", [&](bool ok) { loggedIn.set_value(ok); });
    auto check = checked.get_future(), login = loggedIn.get_future();
    ASSERT_EQ(check.wait_for(15s), std::future_status::ready);
    ASSERT_EQ(login.wait_for(15s), std::future_status::ready);
    EXPECT_FALSE(check.get());
    EXPECT_FALSE(login.get());
    EXPECT_TRUE(log.waitFor("SDK > The token check failed: " + c.reason));
    EXPECT_TRUE(log.waitFor("SDK > The login failed: " + c.reason)) << ::testing::PrintToString(log.lines());
  }
  // A small answer still admits.
  service.setFault(Fault::None);
  service.setAnswerBody(R"({"valid": true})");
  std::promise<bool> checked;
  checks.validate(kToken, [&](bool ok) { checked.set_value(ok); });
  EXPECT_TRUE(checked.get_future().get());
}

TEST_F(HardeningPeerTest, AnUploadsAnswerIsDroppedAndAnEndlessOneEndsByTheDeadline) {
  FaultReceiver receiver;
  // Ends its threads and waits for its requests before the receiver goes.
  test::TestKit own;
  test::ManualClock* const clock = &own.clock();
  test::LogCapture& log = own.log();
  Facade& kit = own.facade();
  VantorixSDK& sdk = kit.sdk();
  sdk.initialiseEventsWithGameEventUrl(receiver.url("/game"), std::nullopt, clock->wallMilliseconds());
  ASSERT_TRUE(clock->waitForWaiters(1, 10s));
  sdk.emitGameEvent("level", "start");
  const std::string file = kit.variables().gameEventFilename.get().value();
  const std::string failed = "SDK > Failed to upload " + file + " to " + receiver.url("/game");

  struct Case {
    Fault fault;
    std::string answer;
    bool ok;
  };
  const std::vector<Case> cases = {
      // Far more than any answer the kit keeps, yet only its status counts.
      {Fault::None, std::string(4 << 20, 'x'), true},
      {Fault::EndlessBody, "", false},
      {Fault::Trickle, "", false},
      {Fault::EndlessHeaders, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FaultReceiver::faultName(c.fault));
    receiver.setFault(c.fault);
    receiver.setAnswerBody(c.answer);
    const std::size_t failures = log.count(failed);
    std::promise<bool> outcome;
    sdk.uploadFileToUrl(file, receiver.url("/game"), 0, [&](bool ok) { outcome.set_value(ok); });
    auto result = outcome.get_future();
    if (!c.ok) {
      // Each attempt ends with its line; the retry comes after a second's pause.
      for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(waitFor(own, [&] { return log.count(failed) == failures + attempt; }));
        ASSERT_TRUE(clock->waitForWaiters(2, 10s));
        clock->advance(1s);
      }
    }
    ASSERT_EQ(result.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(result.get(), c.ok);
  }
}

TEST_F(HardeningPeerTest, ASlowReceiverNeverHoldsBackTheStreamsNewReceiver) {
  FaultReceiver slow, next;
  test::TestKit own;
  test::ManualClock* const clock = &own.clock();
  Facade& kit = own.facade();
  VantorixSDK& sdk = kit.sdk();
  platform::HttpSession::shared().setDeadlineForTesting(300s);

  sdk.initialiseEventsWithGameEventUrl(slow.url("/game"), std::nullopt, clock->wallMilliseconds());
  ASSERT_TRUE(clock->waitForWaiters(1, 10s));
  slow.setFault(Fault::Hold);
  sdk.emitGameEvent("level", "start");
  clock->advance(30s);
  ASSERT_TRUE(waitFor(own, [&] { return slow.held() == 1; }));

  // The stream moves on to a new receiver while the slow one still holds the
  // old file's upload; the next pass reaches the new one all the same.
  sdk.initialiseEventsWithGameEventUrl(next.url("/game"), std::nullopt, clock->wallMilliseconds());
  sdk.emitGameEvent("level", "end");
  ASSERT_TRUE(clock->waitForWaiters(1, 10s));
  clock->advance(30s);
  EXPECT_TRUE(waitFor(own, [&] { return next.counts().stored == 1; }));
  EXPECT_EQ(slow.held(), 1u);

  slow.release();
  slow.setFault(Fault::None);
  ASSERT_TRUE(waitFor(own, [&] { return slow.counts().stored >= 1 && !kit.variables().hasUpdatedGameEvents; }));
}

}  // namespace
}  // namespace vantorix
