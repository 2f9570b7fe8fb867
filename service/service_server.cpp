#include "service_server.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <mutex>
#include <stdexcept>

namespace vantorix::service {
namespace {

// A login body is three short strings; anything larger is not one.
constexpr std::size_t kMaxLoginBody = 64 * 1024;

void answer(httplib::Response& res, const char* member, bool value) {
  res.status = 200;
  res.set_content(nlohmann::json{{member, value}}.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const char* reason) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", reason}}.dump(), "application/json");
}

// Reads and throws away the rest of a body, so the connection stays usable.
void discardBody(const httplib::ContentReader& reader) {
  reader([](const char*, std::size_t) { return true; });
}

}  // namespace

ServiceServer::ServiceServer(Service& service, std::ostream* accessLog) : _service(service) {
  // Without it, each answer on a kept-alive connection waits for the peer's
  // delayed acknowledgement.
  _server.set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, with which a second service
  // on a taken port starts quietly and takes a share of the connections.
  _server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  _server.set_payload_max_length(_service.settings().maxUploadBytes);
  _server.Get("/m/launch/project/validate",
              [this](const httplib::Request& req, httplib::Response& res) {
                handleValidate(req, res);
              });
  _server.Post("/m/launch/project/auth/ios",
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { handleLogin(req, res, reader); });
  _server.Put(R"(/u/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
    handleUpload(req, res, reader);
  });
  _server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        // The kit's questions still get their member; no detail leaves the server.
        if (req.path == "/m/launch/project/validate") {
          answer(res, "valid", false);
        } else if (req.path == "/m/launch/project/auth/ios") {
          answer(res, "authed", false);
        } else {
          refuse(res, 500, "internal error");
        }
      });
  if (accessLog) {
    auto mutex = std::make_shared<std::mutex>();
    _server.set_logger([accessLog, mutex](const httplib::Request& req, const httplib::Response& res) {
      std::lock_guard lock(*mutex);
      *accessLog << req.method << ' ' << req.path << ' ' << res.status << std::endl;
    });
  }
}

ServiceServer::~ServiceServer() { stop(); }

int ServiceServer::bind(const std::string& host, int port) {
  int bound = port == 0 ? _server.bind_to_any_port(host)
                        : (_server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  return bound;
}

void ServiceServer::listen() { _server.listen_after_bind(); }

void ServiceServer::start() {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  _thread = std::thread([this, finished] {
    listen();
    *finished = true;
  });
  // A stop that comes before the loop runs would be lost, so wait for it.
  while (!_server.is_running() && !*finished) {
    std::this_thread::yield();
  }
}

void ServiceServer::stop() {
  _server.stop();
  if (_thread.joinable()) {
    _thread.join();
  }
}

void ServiceServer::handleValidate(const httplib::Request& req, httplib::Response& res) {
  bool valid = req.has_header("Authorization") &&
               _service.tokens().isValid(req.get_header_value("Authorization"),
                                         Service::nowSeconds());
  answer(res, "valid", valid);
}

void ServiceServer::handleLogin(const httplib::Request&, httplib::Response& res,
                                const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  reader([&](const char* data, std::size_t size) {
    if (body.size() + size > kMaxLoginBody) {
      tooLarge = true;
    } else if (!tooLarge) {
      body.append(data, size);
    }
    return true;
  });
  auto json = tooLarge ? nlohmann::json() : nlohmann::json::parse(body, nullptr, false);
  bool authed = false;
  if (json.is_object() && json.contains("username") && json["username"].is_string() &&
      json.contains("password") && json["password"].is_string()) {
    authed = _service.players().checkPassword(json["username"].get<std::string>(),
                                              json["password"].get<std::string>());
  }
  answer(res, "authed", authed);
}

void ServiceServer::handleUpload(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
  const std::string playtest = req.matches[1];
  const std::string stream = req.matches[2];
  bool signedOk = UploadStore::isValidPlaytestId(playtest) && UploadStore::isValidStream(stream) &&
                  _service.signer().verify("PUT", req.path, req.get_param_value("expires"),
                                           req.get_param_value("sig"), Service::nowSeconds());
  if (!signedOk) {
    discardBody(reader);
    refuse(res, 403, "bad or expired signature");
    return;
  }
  const std::uint64_t limit = _service.settings().maxUploadBytes;
  std::uint64_t declared = 0;
  const std::string length = req.get_header_value("Content-Length");
  std::from_chars(length.data(), length.data() + length.size(), declared);
  if (declared > limit) {
    discardBody(reader);
    refuse(res, 413, "upload too large");
    return;
  }
  auto writer = _service.uploads().begin(playtest, stream);
  std::uint64_t received = 0;
  bool writeFailed = false;
  bool complete = reader([&](const char* data, std::size_t size) {
    received += size;
    if (received > limit) {
      return true;  // keep reading so the answer reaches the client; store nothing
    }
    if (!writer->write(data, size)) {
      writeFailed = true;
      return false;
    }
    return true;
  });
  if (received > limit || res.status == 413) {
    refuse(res, 413, "upload too large");
  } else if (!complete || writeFailed) {
    res.set_header("Connection", "close");
    refuse(res, writeFailed ? 500 : 400, writeFailed ? "cannot store" : "incomplete body");
  } else if (!writer->commit()) {
    refuse(res, 500, "cannot store");
  } else {
    res.status = 200;
    res.set_content("", "text/plain");
  }
}

}  // namespace vantorix::service
