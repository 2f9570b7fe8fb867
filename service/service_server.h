#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "limited_http_server.h"
#include "review_site.h"
#include "service.h"
#include "summary_refresher.h"

namespace vantorix::service {

// The HTTP face of the service:
//   GET  /m/launch/project/validate   "Authorization": launch token → {"valid": bool}
//   POST /m/launch/project/auth/ios   {"username","password","urlScheme"} → {"authed": bool};
//        503 with Retry-After and {"authed": false} while too many are in progress
//   PUT  /u/PLAYTEST/STREAM?expires=…&sig=…   body stored whole → 200 with
//        "Upload-Offset" (the stored size); 403 for a bad signature, 413 when over
//        the size limit
//   PATCH the same signed address, "Upload-Offset: N" and "Content-Type:
//        application/offset+octet-stream": body appended after byte N → 204 with
//        the new "Upload-Offset"; 409 with the stored size when N is not it, 400
//        for a missing or malformed offset, 415 for another type, 413 when the
//        file would grow over the size limit
//   GET  /review/…   the operator's review page, with an operator password only
// The two questions of the kit are always answered with a JSON object holding
// the member, whatever went wrong, since the kit reads only the body. A
// request refused for its signature or its size is answered at once and its
// connection closed: the rest of its body is never read.
class ServiceServer {
 public:
  // `service` is borrowed and must outlive the server. With `accessLog`, one
  // line per request: method, path (without the query, control characters
  // escaped) and status.
  explicit ServiceServer(Service& service, std::ostream* accessLog = nullptr,
                         ConnectionLimits limits = {});
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Binds to host and port (0: a free port) and returns the port.
  // Throws std::runtime_error when it cannot.
  int bind(const std::string& host, int port);
  // Serves on the calling thread until `stop`.
  void listen();
  // Serves on a thread of its own until `stop` or destruction.
  void start();
  // Ends every connection, those within a request after a short grace.
  void stop();
  bool servesReviewPage() const { return _review != nullptr; }
  // Keeps the index of recordings current while the server serves.
  SummaryRefresher& refresher() { return _refresher; }

 private:
  // 0 when an upload may be read, else the status that refuses it.
  int uploadVerdict(const httplib::Request& req);
  // Answers an upload refused with `status` and ends its connection.
  void refuseUpload(const httplib::Request& req, httplib::Response& res, int status);
  void handleValidate(const httplib::Request& req, httplib::Response& res);
  void handleLogin(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader);
  void handleUpload(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);

  Service& _service;
  const std::size_t _maxLoginsInProgress;
  std::atomic<std::size_t> _loginsInProgress{0};
  // Before the server: a request being answered may still hand it an upload.
  SummaryRefresher _refresher;
  LimitedHttpServer _server;
  // The operator's review page; null while no operator password is set.
  std::unique_ptr<ReviewSite> _review;
  std::thread _thread;
};

}  // namespace vantorix::service
