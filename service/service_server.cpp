#include "service_server.h"

#include "atomic_file_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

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
  switch (status) {
    case 400: return "bad Upload-Offset";
    case 403: return "bad or expired signature";
    case 404: return "no such play-test";
    case 409: return "Upload-Offset is not the stored size";
    case 415: return "appends take application/offset+octet-stream";
    default: return "upload too large";
  }
}

bool isAppend(const httplib::Request& req) { return req.method == "PATCH"; }

bool isUpload(const httplib::Request& req) {
  return (req.method == "PUT" || isAppend(req)) && req.path.rfind("/u/", 0) == 0;
}

// /u/PLAYTEST/STREAM as its play-test and stream.
std::pair<std::string, std::string> uploadTarget(const std::string& path) {
  const std::string rest = path.substr(3);
  const auto slash = rest.find('/');
  return {rest.substr(0, slash), slash == std::string::npos ? "" : rest.substr(slash + 1)};
}

// Where an append starts: plain decimal digits that fit 64 bits, given once.
std::optional<std::uint64_t> appendOffset(const httplib::Request& req) {
  if (req.get_header_value_count("Upload-Offset") != 1) {
    return std::nullopt;
  }
  const std::string text = req.get_header_value("Upload-Offset");
  std::uint64_t offset = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return offset;
}

bool isOffsetOctetStream(const httplib::Request& req) {
  std::string type = req.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type == "application/offset+octet-stream";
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
    if (isUpload(req)) {
      int verdict = uploadVerdict(req);
      if (verdict != 0) {
        refuseUpload(req, res, verdict);
      }
      return verdict == 0 ? 100 : verdict;
    }
    if (declaredLength(req) <= kMaxLoginBody) {
      return 100;
    }
    refuseAndClose(req, res, 413, "body too large");
    return 413;
  });
  _server.Get("/m/launch/project/validate",
              [this](const httplib::Request& req, httplib::Response& res) {
                handleValidate(req, res);
              });
  _server.Post("/m/launch/project/auth/ios",
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { handleLogin(req, res, reader); });
  auto upload = [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) { handleUpload(req, res, reader); };
  _server.Put(R"(/u/([^/]+)/([^/]+))", upload);
  _server.Patch(R"(/u/([^/]+)/([^/]+))", upload);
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
  const auto [playtest, stream] = uploadTarget(req.path);
  // An append is signed as the PUT is: the signature grants writing the file.
  bool signedOk = UploadStore::isValidPlaytestId(playtest) && UploadStore::isValidStream(stream) &&
                  _service.signer().verify("PUT", req.path, req.get_param_value("expires"),
                                           req.get_param_value("sig"), Service::nowSeconds());
  if (!signedOk) {
    return 403;
  }
  std::uint64_t resulting = declaredLength(req);
  std::optional<std::uint64_t> offset;
  if (isAppend(req)) {
    offset = appendOffset(req);
    if (!offset) {
      return 400;
    }
    if (!isOffsetOctetStream(req)) {
      return 415;
    }
    resulting = resulting > UINT64_MAX - *offset ? UINT64_MAX : resulting + *offset;
  }
  if (resulting > _service.settings().maxUploadBytes) {
    return 413;
  }
  // A deleted play-test takes no more uploads, and the kit's outbox gives up on a 404.
  if (_service.playtests().wasDeleted(playtest)) {
    return 404;
  }
  return offset && *offset != _service.uploads().storedSize(playtest, stream) ? 409 : 0;
}

void ServiceServer::refuseUpload(const httplib::Request& req, httplib::Response& res,
                                 int status) {
  refuseAndClose(req, res, status, uploadRefusal(status));
  if (status == 409) {
    const auto [playtest, stream] = uploadTarget(req.path);
    res.set_header("Upload-Offset", std::to_string(_service.uploads().storedSize(playtest, stream)));
  }
}

void ServiceServer::handleUpload(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
  const std::string playtest = req.matches[1];
  const std::string stream = req.matches[2];
  if (int verdict = uploadVerdict(req); verdict != 0) {
    refuseUpload(req, res, verdict);
    return;
  }
  const bool append = isAppend(req);
  // The stored bytes an append goes after; a PUT replaces them all.
  const std::uint64_t offset = append ? *appendOffset(req) : 0;
  std::unique_ptr<AtomicFileWriter> writer;
  if (append) {
    writer = _service.uploads().beginAppend(playtest, stream, offset);
    if (!writer) {
      refuseUpload(req, res, 409);
      return;
    }
  } else {
    writer = _service.uploads().begin(playtest, stream);
  }
  const std::uint64_t limit = _service.settings().maxUploadBytes;
  std::uint64_t size = offset;
  bool writeFailed = false;
  bool complete = reader([&](const char* data, std::size_t length) {
    size += length;
    if (size > limit) {
      return false;
    }
    if (!writer->write(data, length)) {
      writeFailed = true;
      return false;
    }
    return true;
  });
  if (size > limit) {
    refuseAndClose(req, res, 413, "upload too large");
    return;
  }
  if (!complete || writeFailed) {
    refuseAndClose(req, res, writeFailed ? 500 : 400, writeFailed ? "cannot store" : "incomplete body");
    return;
  }
  switch (writer->commit()) {
    case AtomicFileWriter::Commit::Done:
      // The index learns of the file here, so no view of the list reads it;
      // the kit does not wait for the checker.
      _refresher.changed(playtest, stream);
      res.status = append ? 204 : 200;
      res.set_header("Upload-Offset", std::to_string(size));
      if (!append) {
        res.set_content("", "text/plain");
      }
      break;
    case AtomicFileWriter::Commit::Overtaken:
      refuse(res, 409, uploadRefusal(409));
      res.set_header("Upload-Offset", std::to_string(_service.uploads().storedSize(playtest, stream)));
      break;
    case AtomicFileWriter::Commit::Failed:
      refuse(res, 500, "cannot store");
      break;
  }
}

}  // namespace vantorix::service
