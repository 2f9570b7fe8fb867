// The rule that turns the session service's answer into yes or no, driven
// through a real loopback service: any body under any status, for the token
// check and the login. The verdict must be the rule's, and arrive once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "fuzz_check.h"
#include "platform/net/http_session.h"
#include "session/validation.h"

namespace {

struct Service {
  httplib::Server server;
  std::thread thread;
  std::mutex mutex;
  int status = 200;
  std::string body;
};

Service* service = nullptr;

// Only a JSON object whose member is true or a non-zero number admits.
bool expectedVerdict(const std::string& body, const char* member) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return false;
  const auto it = json.find(member);
  if (it == json.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  service = new Service;
  auto answer = [](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(service->mutex);
    response.status = service->status;
    response.set_content(service->body, "application/json");
  };
  service->server.Get("/m/launch/project/validate", answer);
  service->server.Post("/m/launch/project/auth/ios", answer);
  const int port = service->server.bind_to_any_port("127.0.0.1");
  service->thread = std::thread([] { service->server.listen_after_bind(); });
  // The socket listens from the bind on, so requests queue until the thread serves.
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  setenv("VANTORIX_SERVICE_BASE_URL", base.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool login = data[0] & 1;
  // Any status from 200 to 599: the status plays no part in the verdict.
  const int status = 200 + data[1] % 400;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  {
    std::lock_guard lock(service->mutex);
    service->status = status;
    service->body = body;
  }

  // Its requests' completions do not use it, so it may go at exit.
  static vantorix::Validation validation(vantorix::platform::Platform::process(), vantorix::platform::HttpSession::shared());
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  bool verdict = false;
  auto callback = [&](bool admitted) {
    std::lock_guard lock(mutex);
    ++calls;
    verdict = admitted;
    done.notify_all();
  };
  if (login) {
    validation.loginWithUsername("player", "secret", "game-scheme", callback);
  } else {
    validation.validate(std::string(48, 'T'), callback);
  }
  std::unique_lock lock(mutex);
  FUZZ_CHECK(done.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; }),
             "no verdict arrived");
  FUZZ_CHECK(calls == 1, "the callback ran more than once");
  // An answer with one of these statuses carries no body, whatever was set.
  const bool bodiless = status == 204 || status == 304;
  FUZZ_CHECK(verdict == expectedVerdict(bodiless ? std::string() : body, login ? "authed" : "valid"),
             "the verdict is not the result rule's");
  return 0;
}
