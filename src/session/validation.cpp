#include "session/validation.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/net/http_transport.h"
#include "platform/net/url.h"
#include "platform/platform.h"
#include "platform/text/utf8.h"

namespace vantorix {

namespace {

constexpr std::string_view kValidatePath = "/m/launch/project/validate";
constexpr std::string_view kLoginPath = "/m/launch/project/auth/ios";

// The reason the setting is refused, or nothing when it may be used. The text
// never repeats the address itself: it may carry credentials or a query.
std::optional<std::string> refusalReason(const std::optional<std::string>& setting) {
  if (!setting) return "it is not set";
  auto url = platform::Url::parse(*setting);
  if (!url || url->host().empty()) return "it is not an absolute address";
  if (url->scheme() == "https") return std::nullopt;
  if (url->scheme() == "http" && url->isLoopbackHost()) return std::nullopt;
  return "it must be https (plain http only for a loopback host)";
}

// The base address to send to, or nothing when the setting is refused.
std::optional<std::string> serviceBaseUrl(platform::Platform& platform, std::atomic<bool>& refusalLogged) {
  auto setting = platform.bundle().serviceBaseUrl();
  auto reason = refusalReason(setting);
  if (!reason) return setting;
  if (!refusalLogged.exchange(true)) {
    platform.log().write("SDK > The session service address is refused: " + *reason +
                         "; token checks and logins fail without being sent");
  }
  return std::nullopt;
}

// A request that is never sent still answers like one that failed: once, and
// never within the call. Normally on a thread of its own; when none can be
// started, on the main loop, since nothing here may throw at the caller.
// `callback` is not empty.
void failInBackground(platform::RunLoop& mainLoop, BoolCallback callback) {
  try {
    std::thread([callback] {
      try {
        callback(false);
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    mainLoop.post([callback] { callback(false); });
  }
}

// Turns an answer into a verdict: only a readable JSON object whose member is
// true or a non-zero number admits. The status code is not looked at.
bool admits(const platform::HttpResponse& response, const std::string& member) {
  if (response.transportError) return false;
  auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return false;
  auto it = body.find(member);
  if (it == body.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() != 0;
  if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
  if (it->is_number_float()) return it->get<double>() != 0.0;
  return false;
}

void send(platform::Log& log, platform::HttpTransport& transport, platform::HttpRequest request, std::string member,
          BoolCallback callback) {
  // A service may sit behind a redirect (http to https, a moved path).
  request.followRedirects = true;
  transport.send(
      std::move(request),
      [&log, member = std::move(member), callback = std::move(callback)](const platform::HttpResponse& response) {
        // A request cut short (an answer too long or too slow, no answer at
        // all) says why; the text names neither the token nor the password.
        if (response.transportError) {
          log.write(std::string("SDK > The ") +
                               (member == "valid" ? "token check" : "login") +
                               " failed: " + response.error);
        }
        bool verdict = admits(response, member);
        if (callback) callback(verdict);
      });
}

}  // namespace

BoolCallback Validation::counted(BoolCallback callback) {
  {
    std::lock_guard lock(_answersMutex);
    ++_unanswered;
  }
  // Let go with the last copy of the callback, wherever the transport drops it.
  std::shared_ptr<void> answered(nullptr, [this](void*) {
    std::lock_guard lock(_answersMutex);
    if (--_unanswered == 0) _answered.notify_all();
  });
  return [callback = std::move(callback), answered = std::move(answered)](bool verdict) {
    if (callback) callback(verdict);
  };
}

bool Validation::waitForAnswers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_answersMutex);
  return _answered.wait_for(lock, timeout, [this] { return _unanswered == 0; });
}

void Validation::validate(std::optional<std::string> token, BoolCallback callback) {
  auto base = serviceBaseUrl(_platform, _refusalLogged);
  if (!base || (token && !isSendableToken(*token))) {
    if (callback) failInBackground(_platform.runLoop(), counted(std::move(callback)));
    return;
  }
  platform::HttpRequest request;
  request.method = "GET";
  request.url = *base + std::string(kValidatePath);
  if (token) request.headers.emplace_back("Authorization", std::move(*token));
  send(_platform.log(), _transport, std::move(request), "valid", counted(std::move(callback)));
}

bool Validation::isSendableToken(std::string_view token) {
  return platform::isValidUtf8(token) && std::none_of(token.begin(), token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

void Validation::loginWithUsername(std::string username, std::string password, std::string urlScheme,
                                   BoolCallback callback) {
  auto base = serviceBaseUrl(_platform, _refusalLogged);
  if (!base) {
    if (callback) failInBackground(_platform.runLoop(), counted(std::move(callback)));
    return;
  }
  nlohmann::json body = nlohmann::json::object();
  body["username"] = std::move(username);
  body["password"] = std::move(password);
  body["urlScheme"] = std::move(urlScheme);

  platform::HttpRequest request;
  request.method = "POST";
  request.url = *base + std::string(kLoginPath);
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  // Compact, UTF-8 as typed; bytes that are not UTF-8 become U+FFFD rather
  // than failing the login.
  request.body = body.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
  send(_platform.log(), _transport, std::move(request), "authed", counted(std::move(callback)));
}

}  // namespace vantorix
