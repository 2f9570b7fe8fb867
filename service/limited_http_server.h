#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantorix::service {

// How far a client may go; see LimitedHttpServer.
struct ConnectionLimits {
  std::size_t maxConnections = 512;
  // Open connections from one peer address, so that one client cannot take
  // the players' share. Proxies named in `trustedProxies` carry many clients
  // and have only the global cap.
  std::size_t maxConnectionsPerPeer = 64;
  std::vector<std::string> trustedProxies;
  std::size_t maxHeaderBytes = 32 * 1024;
  std::size_t maxHeaderLines = 100;
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds headerDeadline{10'000};
  // After the headers, a body gets this much time and more as it arrives.
  std::size_t minBodyBytesPerSecond = 16 * 1024;
  // How long a connection may wait for its next request, and a stalled
  // read or write for its peer.
  std::chrono::milliseconds idleTimeout{5'000};
  // How long a stop lets the requests in progress finish.
  std::chrono::milliseconds stopGrace{2'000};
  std::size_t maxRequestsPerConnection = 100;
  // Logins whose password check is running or waiting for its turn; past
  // them a login is answered busy at once rather than queued without end.
  std::size_t maxLoginsInProgress = 8;
};

// The HTTP library's server, with the connections kept on a short leash so
// that slow, idle or hostile clients cannot hold the workers or grow the
// process: a cap on open connections (one worker each; at it, the longest
// idle connection is closed for the new one, and with none idle an answer of
// 503 and the close), a cap per peer address below it, a bound on the size
// and number of header lines, a deadline for each request's headers and a
// least average rate for its body,
// a time-out for an idle kept-alive connection, and a stop that ends every
// connection within the grace it gives. A connection past a cap is refused
// on the accepting thread itself, so that a peer that keeps coming back
// costs no worker a wake-up. The library still parses every
// request and calls the handlers; only the connection loop is ours.
//
// Requests are framed strictly: a second "Content-Length", one that is not a
// number, or one beside a "Transfer-Encoding" is answered 400 and the
// connection closed, since a proxy in front may read the body's end
// elsewhere. A "Range" of more than one range is answered whole (the library
// would build every part in memory). The library never compresses: it would
// pick its slowest brotli; handlers compress what pays, see acceptsGzip. An
// exception that escapes the library ends its connection (with a 500 when
// nothing was sent yet), never the process.
class LimitedHttpServer : public httplib::Server {
 public:
  explicit LimitedHttpServer(ConnectionLimits limits = {});

  // Binds as the library does, with a listen queue long enough for bursts of
  // connections (the library's own holds five). Returns the port, or -1.
  int bindTo(const std::string& host, int port);

  // Stops accepting, then ends the connections: idle ones at once, those in a
  // request after the grace at the latest. Returns once none is left.
  void stopAll();

  // Called from a handler: the answer it is writing ends the connection, so
  // whatever is left of the request's body is never read.
  static void endConnectionAfter(httplib::Response& res);

  // The client's address: the peer's, or for a peer among `trustedProxies`
  // the last address its "X-Forwarded-For" adds (the one the proxy saw).
  static std::string clientAddress(const httplib::Request& req,
                                   const std::vector<std::string>& trustedProxies);

  // Whether the client said it takes a gzip-encoded answer.
  static bool acceptsGzip(const httplib::Request& req);

 private:
  class Workers;
  class Connection;

  bool process_and_close_socket(socket_t sock) override;
  // Serves an admitted connection, on a worker, until it ends.
  void serve(socket_t sock);
  bool admit(socket_t sock);
  // False for a connection closed to make room, which is to end.
  bool setInRequest(socket_t sock, bool inRequest);
  void release(socket_t sock);

  struct OpenConnection {
    bool inRequest = false;
    bool evicted = false;
    std::string peer;
    std::chrono::steady_clock::time_point idleSince;
  };
  // Closes the longest idle connection; false when none is idle.
  bool evictIdle();

  ConnectionLimits _limits;
  // Made and owned by the library while it accepts.
  Workers* _workers = nullptr;
  std::mutex _mutex;
  std::condition_variable _changed;
  std::map<socket_t, OpenConnection> _open;
  std::map<std::string, std::size_t> _perPeer;
  // Connections closed for newer ones but not yet gone.
  std::size_t _evicted = 0;
  bool _stopping = false;
};

}  // namespace vantorix::service
