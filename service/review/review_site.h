#pragma once

#include <httplib.h>

#include <memory>
#include <string_view>

#include "event_cursor.h"
#include "operator_password.h"
#include "password_throttle.h"
#include "review_pages.h"
#include "service.h"

namespace vantorix::service {

// The read-only review page for operators, under /review/:
//   GET /review/                               the play-tests
//   GET /review/playtests/ID[?from=N]          one play-test: files, damage, touches, and a
//                                              page of its events from the Nth
//   GET /review/playtests/ID/touches.json      the touch records the page replays
//   GET /review/playtests/ID/density.png       where the fingers were, as vantorix-evt heatmap --density
//   GET /review/playtests/ID/STREAM.evt|.csv   a received file, as stored or as CSV
//   GET /review/static/review.js|review.css    the page's script and style sheet
// Every answer needs the operator password (HTTP Basic, 401 otherwise) and,
// unless told otherwise, a peer on loopback (403 otherwise). It only reads:
// the play-tests from the database, the files from the service's recording
// store, whichever it is.
class ReviewSite {
 public:
  // `service` is borrowed and must outlive the site and the server it is installed on.
  ReviewSite(Service& service, OperatorPassword password, bool fromAnywhere);

  // The site with the service's settings, its routes added to `server`, or
  // null when no operator password is set. Throws std::runtime_error for an
  // unusable password file.
  static std::unique_ptr<ReviewSite> forService(Service& service, httplib::Server& server);

  void install(httplib::Server& server);

  // A content security policy without inline script, no framing, no sniffing,
  // no caching: the server puts them on every answer, the library's own
  // error answers included.
  static httplib::Headers securityHeaders();

  // Whether a "Host" header names this service: one of `publicHosts`, the
  // listening host or the address the request came in on, any port.
  static bool isOwnHost(std::string_view host, const std::vector<std::string>& publicHosts,
                        std::string_view listenHost, std::string_view localAddress);

  // True for an address on 127.0.0.0/8 or ::1, IPv4-mapped ones included.
  static bool isLoopback(std::string_view address);

 private:
  using Handler = void (ReviewSite::*)(const httplib::Request&, httplib::Response&);
  httplib::Server::Handler guarded(Handler handler);

  void handleList(const httplib::Request& req, httplib::Response& res);
  void handlePlaytest(const httplib::Request& req, httplib::Response& res);
  void handleTouches(const httplib::Request& req, httplib::Response& res);
  void handleDensity(const httplib::Request& req, httplib::Response& res);
  void handleDownload(const httplib::Request& req, httplib::Response& res);
  void handleAsset(const httplib::Request& req, httplib::Response& res);
  void handleNotFound(const httplib::Request& req, httplib::Response& res);

  void sendFile(const httplib::Request& req, httplib::Response& res,
                std::shared_ptr<RecordingReader> reader);
  void sendCsv(const httplib::Request& req, httplib::Response& res,
               std::shared_ptr<evt::EventCursor> cursor);

  std::optional<ReviewPlaytest> findPlaytest(std::string_view id);
  ReviewPlaytest describe(const Playtest& playtest);
  // The stream's file and the checker's verdict on it, read a piece at a time.
  ReviewedFile reviewFile(std::string_view playtest, std::string_view stream);

  Service& _service;
  OperatorPassword _password;
  bool _fromAnywhere;
  PasswordThrottle _throttle;
};

}  // namespace vantorix::service
