// What outside input must never make the kit do: put extra header fields on
// the wire, send an event file anywhere but over http or https, talk plain
// http to a session service outside this machine, or write a secret to the log.
// The wire is read as raw bytes by a receiver of our own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "platform/runtime/run_loop.h"
#include "session/validation.h"
#include "support/fault_receiver.h"
#include "support/test_kit.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::FaultReceiver;
using test::TestKit;

// The kit's token checks and logins, through the real transport.
Validation& checks(TestKit& own) { return own.facade().validation(); }

// 48 visible characters: 24 that are the secret part, then the player identifier.
const std::string kToken = "SECRETSECRETSECRETSECRET" "0123456789abcdef01234567";

bool waitFor(TestKit& own, const std::function<bool()>& condition) { return own.eventually(condition, 15s); }

// The process's HTTP session resolves the names it is given until the test
// ends, also when it ends early.
class ResolvedNames {
 public:
  explicit ResolvedNames(std::vector<std::string> entries) {
    platform::HttpSession::shared().setResolveForTesting(std::move(entries));
  }
  ~ResolvedNames() { platform::HttpSession::shared().setResolveForTesting({}); }
  ResolvedNames(const ResolvedNames&) = delete;
  ResolvedNames& operator=(const ResolvedNames&) = delete;
};

// The header lines of a raw request, without the request line.
std::vector<std::string> headerLines(const std::string& raw) {
  std::vector<std::string> lines;
  const auto end = raw.find("\r\n\r\n");
  std::size_t at = raw.find("\r\n") + 2;
  while (at < end) {
    const auto next = raw.find("\r\n", at);
    lines.push_back(raw.substr(at, next - at));
    at = next + 2;
  }
  return lines;
}

TEST(HardeningSecurityTest, EncodedLineBreaksInTheLaunchTokenNeverReachTheWire) {
  TestKit own;
  FaultReceiver service;
  service.setAnswerBody(R"({"valid": true})");
  own.platform().bundle().setServiceBaseUrl(service.url(""));
  auto& sdk = own.sdk();
  std::atomic<int> verdicts{0};
  sdk.validate([&](bool) { ++verdicts; });
  ASSERT_TRUE(waitFor(own, [&] { return verdicts == 1; }));

  const std::vector<std::string> injections = {
      "%0D%0AX-Injected:%20yes",      // decoded once, with the whole query
      "%250D%250AX-Injected:%20yes",  // decoded again, as a value
      "%0AX-Injected:%20yes",
      "%0DX-Injected:%20yes",
      "%00X-Injected:%20yes",
      "%20%0D%0A%0D%0AGET%20/smuggled%20HTTP/1.1",
  };
  int expected = 1;
  for (const auto& injection : injections) {
    SCOPED_TRACE(injection);
    sdk.processUrlRequest("game-scheme://validate?launchToken=" + kToken + injection);
    // Such a token is refused; the check still goes out, without a token.
    EXPECT_EQ(own.variables().authToken.get(), std::nullopt);
    ++expected;
    ASSERT_TRUE(waitFor(own, [&] { return verdicts == expected; }));
  }
  // And a clean token goes out exactly as it is.
  sdk.processUrlRequest("game-scheme://validate?launchToken=" + kToken);
  ASSERT_TRUE(waitFor(own, [&] { return verdicts == expected + 1; }));

  const auto requests = service.rawRequests();
  ASSERT_EQ(requests.size(), injections.size() + 2);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    EXPECT_THAT(requests[i], ::testing::StartsWith("GET /m/launch/project/validate HTTP/1.1\r\n"));
    EXPECT_EQ(requests[i].find("Injected"), std::string::npos);
    EXPECT_EQ(requests[i].find("smuggled"), std::string::npos);
    EXPECT_EQ(requests[i].size(), requests[i].find("\r\n\r\n") + 4) << "bytes after the head";
    const auto lines = headerLines(requests[i]);
    const bool last = i + 1 == requests.size();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Authorization: " + kToken), last ? 1 : 0);
    for (const auto& line : lines) {
      if (!last) {
        EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("Authorization")));
      }
    }
  }
}

TEST(HardeningSecurityTest, UploadAddressesOfOtherSchemesSendNothing) {
  TestKit own;
  auto& log = own.log();
  auto& clock = own.clock();
  FaultReceiver receiver;
  auto& sdk = own.sdk();
  const std::string port = std::to_string(receiver.port());
  const std::string written = own.file("written-by-upload");

  sdk.initialiseEventsWithGameEventUrl("gopher://127.0.0.1:" + port + "/1game", std::nullopt,
                                       clock.wallMilliseconds());
  ASSERT_TRUE(clock.waitForWaiters(1, 10s));
  sdk.emitGameEvent("level", "start");
  const std::string file = own.variables().gameEventFilename.get().value();

  const std::vector<std::string> addresses = {
      "file://" + written,
      "ftp://127.0.0.1:" + port + "/game",
      "gopher://127.0.0.1:" + port + "/1game",
      "dict://127.0.0.1:" + port + "/d:game",
      "smtp://127.0.0.1:" + port + "/game",
      "FTP://127.0.0.1:" + port + "/game",
      "127.0.0.1:" + port + "/game",
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    std::promise<bool> outcome;
    sdk.uploadFileToUrl(file, address, 0, [&](bool ok) { outcome.set_value(ok); });
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(result.get());
  }
  // The worker's own pass to the gopher address sends nothing either.
  clock.advance(30s);
  ASSERT_TRUE(log.waitFor("SDK > Failed to upload " + file + " to gopher://127.0.0.1:" + port + "/1game", 2));

  EXPECT_EQ(receiver.counts().connections, 0u);
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_TRUE(own.variables().hasUpdatedGameEvents) << "a refused upload must not count as delivered";
}

TEST(HardeningSecurityTest, PlainHttpServiceOutsideLoopbackIsRefused) {
  TestKit own;
  auto& log = own.log();
  FaultReceiver service;
  service.setAnswerBody(R"({"valid": true, "authed": true})");
  const std::string port = std::to_string(service.port());
  // Every name off this machine is taken to the loopback receiver, so a kit
  // that did send to one is caught there, and nothing ever leaves loopback.
  const std::vector<std::string> outside = {"play-service.example", "127.0.0.1.example.com",
                                            "localhost.example.com", "10.1.2.3"};
  std::vector<std::string> resolve;
  for (const auto& name : outside) resolve.push_back(name + ":" + port + ":127.0.0.1");
  const ResolvedNames names(resolve);

  struct Case {
    std::string base;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"http://play-service.example:" + port, false},
      {"http://127.0.0.1.example.com:" + port, false},
      {"http://localhost.example.com:" + port, false},
      {"http://10.1.2.3:" + port, false},
      {"http://0x0a010203:" + port, false},  // 10.1.2.3 written in hex
      {"ftp://127.0.0.1:" + port, false},
      {"127.0.0.1:" + port, false},
      {"http://127.0.0.1:" + port, true},
      {"http://localhost:" + port, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    own.platform().bundle().setServiceBaseUrl(c.base);
    const std::size_t before = service.counts().connections;
    std::promise<bool> checked, loggedIn;
    checks(own).validate(kToken, [&](bool ok) { checked.set_value(ok); });
    checks(own).loginWithUsername("player", "password", "game-scheme", [&](bool ok) { loggedIn.set_value(ok); });
    auto check = checked.get_future(), login = loggedIn.get_future();
    ASSERT_EQ(check.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(login.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(check.get(), c.sent);
    EXPECT_EQ(login.get(), c.sent);
    EXPECT_EQ(service.counts().connections - before, c.sent ? 2u : 0u);
  }
  // Said once, without the address itself.
  const auto lines = log.lines();
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("session service address is refused") != std::string::npos; }),
            1);
  for (const auto& line : lines) EXPECT_EQ(line.find("10.1.2.3"), std::string::npos) << line;
}

TEST(HardeningSecurityTest, NoPasswordTokenOrAddressQueryReachesTheLogInAWholeSession) {
  TestKit own;
  auto& log = own.log();
  auto& clock = own.clock();
  FaultReceiver receiver;
  receiver.setAnswerBody(R"({"valid": true, "authed": true})");
  own.platform().bundle().setServiceBaseUrl(receiver.url(""));
  auto& sdk = own.sdk();
  const std::string port = std::to_string(receiver.port());

  const std::vector<std::string> secrets = {kToken.substr(0, 24), "PASSWORDSECRET", "SIGSECRET",
                                            "QUERYSECRET",        "USERSECRET",     "expires="};
  // The launch URL as the companion app sends it: presigned addresses, one
  // with credentials before the host, percent-encoded as a whole.
  const std::string game = "http://127.0.0.1:" + port + "/u/game?expires=1%26sig=SIGSECRET";
  const std::string input = "http://uploader:USERSECRET@127.0.0.1:" + port + "/u/input?token=QUERYSECRET";
  std::atomic<int> verdicts{0};
  sdk.validate([&](bool) { ++verdicts; });
  sdk.processUrlRequest("game-scheme://validate?launchToken=" + kToken + "&gameEventUrl=" + game +
                        "&inputEventUrl=" + input + "&recordingStartedAt=" +
                        std::to_string(clock.wallMilliseconds()));
  ASSERT_TRUE(clock.waitForWaiters(1, 10s));
  std::promise<bool> loggedIn;
  checks(own).loginWithUsername("player", "PASSWORDSECRET", "game-scheme", [&](bool ok) { loggedIn.set_value(ok); });
  ASSERT_EQ(loggedIn.get_future().wait_for(10s), std::future_status::ready);

  // Uploads through every kind of outcome, each logged its own way. Each pass
  // starts the two streams' uploads, and the next pass waits until both ended.
  std::uint64_t uploadsStarted = own.facade().uploadWorker().finishedUploadsForTesting();
  const auto failures = [&] {
    const auto all = log.lines();
    return std::count_if(all.begin(), all.end(),
                         [](const std::string& l) { return l.rfind("SDK > Failed to upload", 0) == 0; });
  };
  for (auto fault : {FaultReceiver::Fault::Status500, FaultReceiver::Fault::DropMidBody,
                     FaultReceiver::Fault::Refuse, FaultReceiver::Fault::None}) {
    sdk.emitGameEvent("level", "start");
    sdk.emitInputEvent({3, 0, 7, 0});
    receiver.setFault(fault);
    const std::size_t lines = log.lines().size();
    const auto failuresBefore = failures();
    clock.advance(30s);
    ASSERT_TRUE(waitFor(own, [&] { return log.lines().size() >= lines + 2; }));
    if (fault == FaultReceiver::Fault::DropMidBody || fault == FaultReceiver::Fault::Refuse) {
      // Each stream's attempt fails, pauses a second, is tried once more and
      // fails again, pausing once more before it reports.
      for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(waitFor(own, [&] { return failures() >= failuresBefore + 2 * attempt; }));
        ASSERT_TRUE(clock.waitForWaiters(3, 10s));
        clock.advance(1s);
      }
    }
    ASSERT_TRUE(clock.waitForWaiters(1, 10s));
    uploadsStarted += 2;
    ASSERT_TRUE(waitFor(own, [&] { return own.facade().uploadWorker().finishedUploadsForTesting() >= uploadsStarted; }));
  }
  ASSERT_TRUE(waitFor(own, [&] { return receiver.copy("/u/input").has_value(); }));

  const auto lines = log.lines();
  EXPECT_GT(lines.size(), 8u);
  for (const auto& line : lines) {
    for (const auto& secret : secrets) {
      EXPECT_EQ(line.find(secret), std::string::npos) << "\"" << line << "\" shows " << secret;
    }
  }
}

}  // namespace
}  // namespace vantorix
