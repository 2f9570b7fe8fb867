#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vantorix_sdk/exported_variables.h"

namespace vantorix {

namespace platform {
class HttpTransport;
class Platform;
}  // namespace platform

// The two questions the kit asks its session service: does a launch token
// admit the player, and do a username and password. Both return at
// once and call their callback exactly once, later, on a background thread
// (never the caller's), with true for "admitted" and false for every failure:
// a refusal, an unreachable service, an unreadable answer. Both go through the
// transport it is handed, which outlives it. The HTTP status
// plays no part. An empty callback is allowed and simply not called. When the
// process has no thread to spare, a failure is answered on the main loop
// instead; nothing here throws.
//
// The service's address is the setting `serviceBaseUrl` (the platform's Bundle, or the
// environment variable VANTORIX_SERVICE_BASE_URL). It must be https; plain http
// is accepted only for a loopback host, so that tests and the demo can run
// against a local service. With any other value nothing is sent and every
// request ends false; one log line says so the first time. Up to five
// redirects are followed, by the same rules (never down to plain http), and
// the token goes only to the address's own scheme, host and port.
//
// Neither the token nor the password is logged, and nothing is kept once the
// request is handed over.
class Validation {
 public:
  // Both outlive it; the settings and the log are `platform`'s.
  Validation(platform::Platform& platform, platform::HttpTransport& transport)
      : _platform(platform), _transport(transport) {}
  Validation(const Validation&) = delete;
  Validation& operator=(const Validation&) = delete;

  // GET <serviceBaseUrl>/m/launch/project/validate, the bare token in
  // "Authorization" (no field at all without a token). A token that
  // isSendableToken refuses is never put in a header: the check then ends
  // false without a request. Admits on {"valid": true} or a non-zero number.
  void validate(std::optional<std::string> token, BoolCallback callback);

  // Whether a token may go into a header field as it is: UTF-8 text without
  // a control character (U+0000 to U+001F, U+007F), which could end the field
  // and add fields of its own. Blanks and text beyond ASCII are kept.
  static bool isSendableToken(std::string_view token);

  // POST <serviceBaseUrl>/m/launch/project/auth/ios with the compact JSON
  // object {"username", "password", "urlScheme"}, "Accept" and "Content-Type"
  // both "application/json". Admits on {"authed": true} or a non-zero number.
  void loginWithUsername(std::string username, std::string password, std::string urlScheme, BoolCallback callback);

  // Waits up to `timeout` until every check and login asked for has
  // answered, so that none answers into a kit that has gone; false when one
  // is still unanswered.
  bool waitForAnswers(std::chrono::milliseconds timeout);

 private:
  // `callback`, counted from now until it has run or been let go unrun.
  BoolCallback counted(BoolCallback callback);

  platform::Platform& _platform;
  platform::HttpTransport& _transport;
  // The refused service address is logged once.
  std::atomic<bool> _refusalLogged{false};
  std::mutex _answersMutex;
  std::condition_variable _answered;
  int _unanswered = 0;
};

}  // namespace vantorix
