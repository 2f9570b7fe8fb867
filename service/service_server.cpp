#include "service_server.h"

#include "atomic_file_writer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <mutex>
#include <stdexcept>

namespace vantorix::service {
namespace {

// A login body is three short strings; anything larger is not one, and no
// other request but an upload has a body at all.
constexpr std::size_t kMaxLoginBody = 64 * 1024;
constexpr const char* kValidatePath = "/m/launch/project/validate";
constexpr const char* kLoginPath = "/m/launch/project/auth/ios";

void answer(httplib::Response& res, const char* member, bool value) {
  res.status = 200;
  res.set_content(std::string("{\"") + member + (value ? "\":true}" : "\":false}"),
                  "application/json");
}

void refuse(httplib::Response& res, int status, const char* reason) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", reason}}.dump(), "application/json");
}

// Answers a refused request and ends its connection without reading on. The
// kit's questions still get their member.
void refuseAndClose(const httplib::Request& req, httplib::Response& res, int status,
                    const char* reason) {
  if (req.path == kValidatePath || req.path == kLoginPath) {
    res.set_content(nlohmann::json{{req.path == kLoginPath ? "authed" : "valid", false}}.dump(),
                    "application/json");
    res.status = status;
  } else {
    refuse(res, status, reason);
  }
  LimitedHttpServer::endConnectionAfter(res);
}

const char* uploadRefusal(int status) {
  return status == 403 ? "bad or expired signature"
         : status == 404 ? "no such play-test"
                         : "upload too large";
}

bool isUpload(const httplib::Request& req) {
  return req.method == "PUT" && req.path.rfind("/u/", 0) == 0;
}

std::uint64_t declaredLength(const httplib::Request& req) {
  std::uint64_t declared = 0;
  const std::string length = req.get_header_value("Content-Length");
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), declared);
  if (error == std::errc::result_out_of_range) {
    return UINT64_MAX;
  }
  return declared;
}

bool isChunked(const httplib::Request& req) {
  return req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

// A path as one log field: every byte outside printable ASCII (line breaks,
// terminal escapes) and the backslash written as an escape.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

ConnectionLimits withTrustedProxies(ConnectionLimits limits, const Settings& settings) {
  limits.trustedProxies = settings.trustedProxies;
  return limits;
}

}  // namespace

ServiceServer::ServiceServer(Service& service, std::ostream* accessLog,
                             ConnectionLimits limits)
    : _service(service),
      _maxLoginsInProgress(limits.maxLoginsInProgress),
      _refresher(service, {std::chrono::milliseconds(250),
                           std::chrono::seconds(service.settings().indexRefreshSeconds)}),
      _server(withTrustedProxies(std::move(limits), service.settings())) {
  // Uploads cut short by a crash are swept only here: a command run beside a
  // serving service would otherwise delete the temporary file of an upload
  // still being received.
  if (_service.settings().store != "s3") {
    AtomicFileWriter::removeLeftovers(_service.settings().uploadDir());
  }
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
  // On every answer, those the library makes itself (400, 414, 404 for a
  // method it has no handler for) included.
  _server.set_default_headers(ReviewSite::securityHeaders());
  // Bodies are weighed before a byte of them is read: an upload by its
  // signature and declared size, anything else by the login's limit.
  _server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (isUpload(req)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (declaredLength(req) > kMaxLoginBody || (isChunked(req) && req.path != kLoginPath)) {
      refuseAndClose(req, res, 413, "body too large");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" hears the refusal before it sends
  // the body.
  _server.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    int verdict = isUpload(req) ? uploadVerdict(req)
                                : (declaredLength(req) > kMaxLoginBody ? 413 : 0);
    if (verdict == 0) {
      return 100;
    }
    refuseAndClose(req, res, verdict, uploadRefusal(verdict));
    return verdict;
  });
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
  _review = ReviewSite::forService(_service, _server);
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
      *accessLog << printable(req.method) << ' ' << printable(req.path) << ' ' << res.status
                 << std::endl;
    });
  }
}

ServiceServer::~ServiceServer() { stop(); }

int ServiceServer::bind(const std::string& host, int port) {
  int bound = _server.bindTo(host, port);
  if (bound <= 0) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  }
  return bound;
}

void ServiceServer::listen() {
  _refresher.start();
  _server.listen_after_bind();
}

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
  _server.stopAll();
  _refresher.stop();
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

void ServiceServer::handleLogin(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  reader([&](const char* data, std::size_t size) {
    tooLarge = body.size() + size > kMaxLoginBody;
    if (!tooLarge) {
      body.append(data, size);
    }
    return !tooLarge;
  });
  if (tooLarge) {
    refuseAndClose(req, res, 413, "body too large");
    return;
  }
  auto json = nlohmann::json::parse(body, nullptr, false);
  bool authed = false;
  if (json.is_object() && json.contains("username") && json["username"].is_string() &&
      json.contains("password") && json["password"].is_string()) {
    // Counted only once the body is in, so slow bodies cannot fill the queue.
    struct InProgress {
      std::atomic<std::size_t>& count;
      ~InProgress() { --count; }
    } inProgress{_loginsInProgress};
    if (++_loginsInProgress > _maxLoginsInProgress) {
      answer(res, "authed", false);
      res.status = 503;
      res.set_header("Retry-After", "1");
      return;
    }
    authed = _service.players().checkPassword(json["username"].get<std::string>(),
                                              json["password"].get<std::string>());
  }
  answer(res, "authed", authed);
}

int ServiceServer::uploadVerdict(const httplib::Request& req) {
  // /u/PLAYTEST/STREAM
  const std::string rest = req.path.substr(3);
  const auto slash = rest.find('/');
  const std::string playtest = rest.substr(0, slash);
  const std::string stream = slash == std::string::npos ? "" : rest.substr(slash + 1);
  bool signedOk = UploadStore::isValidPlaytestId(playtest) && UploadStore::isValidStream(stream) &&
                  _service.signer().verify("PUT", req.path, req.get_param_value("expires"),
                                           req.get_param_value("sig"), Service::nowSeconds());
  if (!signedOk) {
    return 403;
  }
  if (declaredLength(req) > _service.settings().maxUploadBytes) {
    return 413;
  }
  // A deleted play-test takes no more uploads, and the kit's outbox gives up on a 404.
  return _service.playtests().wasDeleted(playtest) ? 404 : 0;
}

void ServiceServer::handleUpload(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
  const std::string playtest = req.matches[1];
  const std::string stream = req.matches[2];
  if (int verdict = uploadVerdict(req); verdict != 0) {
    refuseAndClose(req, res, verdict, uploadRefusal(verdict));
    return;
  }
  const std::uint64_t limit = _service.settings().maxUploadBytes;
  auto writer = _service.uploads().begin(playtest, stream);
  std::uint64_t received = 0;
  bool writeFailed = false;
  bool complete = reader([&](const char* data, std::size_t size) {
    received += size;
    if (received > limit) {
      return false;
    }
    if (!writer->write(data, size)) {
      writeFailed = true;
      return false;
    }
    return true;
  });
  if (received > limit) {
    refuseAndClose(req, res, 413, "upload too large");
  } else if (!complete || writeFailed) {
    refuseAndClose(req, res, writeFailed ? 500 : 400, writeFailed ? "cannot store" : "incomplete body");
  } else if (!writer->commit()) {
    refuse(res, 500, "cannot store");
  } else {
    // The index learns of the file here, so no view of the list reads it;
    // the kit does not wait for the checker.
    _refresher.changed(playtest, stream);
    res.status = 200;
    res.set_content("", "text/plain");
  }
}

}  // namespace vantorix::service
