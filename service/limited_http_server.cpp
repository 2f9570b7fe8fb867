#include "limited_http_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vantorix::service {
namespace {

using Clock = std::chrono::steady_clock;

// Set by a handler on the thread serving its connection.
thread_local bool endConnection = false;
// The connection this thread serves.
thread_local socket_t servedSocket = INVALID_SOCKET;

constexpr char kBusy[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kInternalError[] =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Where the client's "Accept-Encoding" goes once the library can no longer
// see it; a client's own header of this name is dropped first.
constexpr const char* kAcceptedEncoding = "Vantorix-Accept-Encoding";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether an "Accept-Encoding" value names gzip (or "*") without "q=0".
bool namesGzip(std::string_view accepted) {
  while (!accepted.empty()) {
    auto comma = accepted.find(',');
    std::string_view item = accepted.substr(0, comma);
    accepted = comma == std::string_view::npos ? "" : accepted.substr(comma + 1);
    auto semicolon = item.find(';');
    std::string_view coding = trimmed(item.substr(0, semicolon));
    if (!equalsIgnoringCase(coding, "gzip") && coding != "*") continue;
    std::string_view params = semicolon == std::string_view::npos ? "" : item.substr(semicolon + 1);
    auto q = params.find("q=");
    if (q == std::string_view::npos) return true;
    std::string_view weight = trimmed(params.substr(q + 2));
    if (weight.find_first_not_of("0.") != std::string_view::npos && !weight.empty()) return true;
  }
  return false;
}

// Called by the library between the headers and the handlers.
void prepareRequest(httplib::Request& req) {
  if (req.ranges.size() > 1) {
    req.ranges.clear();
  }
  const bool gzip = namesGzip(req.get_header_value("Accept-Encoding"));
  req.headers.erase("Accept-Encoding");
  req.headers.erase(kAcceptedEncoding);
  if (gzip) {
    req.set_header(kAcceptedEncoding, "gzip");
  }
}

// Waits until the socket is ready for `events` or the time is up.
bool waitFor(socket_t sock, short events, Clock::time_point until) {
  while (true) {
    // Rounded down to whole milliseconds, so less than one left counts as none. It is computed
    // anew each round, so interruptions do not prolong the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd entry{sock, events, 0};
    // The cap keeps the value within `int`; a longer wait simply goes round again.
    int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    // Also true for an error or hang-up on the socket, which the caller's next `recv` or `send`
    // then reports.
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

std::string numericAddress(const sockaddr_storage& address, socklen_t length, int& port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                    service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    port = 0;
    return "";
  }
  port = std::atoi(service);
  return host;
}

}  // namespace

// A pool of at most `max` threads: a few from the start, more as needed.
// The library hands it each new connection; that job runs on the accepting
// thread, which takes the connection in or refuses it there (a refusal then
// costs no hand-off to a worker) and gives the serving to `run`.
class LimitedHttpServer::Workers : public httplib::TaskQueue {
 public:
  explicit Workers(std::size_t max) : _max(max) {
    std::lock_guard lock(_mutex);
    while (_threads.size() < std::min<std::size_t>(max, 8) && startThread()) {
    }
  }

  void enqueue(std::function<void()> job) override { job(); }

  // Runs the job on a free worker; false when every one is busy and no more
  // can start.
  bool run(std::function<void()> job) {
    std::lock_guard lock(_mutex);
    if (_busy >= _threads.size() && (_threads.size() >= _max || !startThread())) {
      return false;
    }
    ++_busy;
    _jobs.push_back(std::move(job));
    _ready.notify_one();
    return true;
  }

  void shutdown() override {
    {
      std::lock_guard lock(_mutex);
      _shutdown = true;
    }
    _ready.notify_all();
    for (auto& thread : _threads) {
      thread.join();
    }
  }

 private:
  bool startThread() {
    try {
      // The new thread blocks on `_mutex`, which the caller holds, until the caller has finished
      // with the counters and the queue.
      _threads.emplace_back([this] { work(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void work() {
    std::unique_lock lock(_mutex);
    while (true) {
      _ready.wait(lock, [this] { return !_jobs.empty() || _shutdown; });
      // Tested instead of `_shutdown`, so jobs still queued at shutdown are run before the thread
      // ends.
      if (_jobs.empty()) {
        return;
      }
      auto job = std::move(_jobs.front());
      _jobs.pop_front();
      // Released while the job runs; otherwise one connection would hold up all other workers and
      // `enqueue`.
      lock.unlock();
      job();
      lock.lock();
      --_busy;
    }
  }

  const std::size_t _max;
  std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<std::function<void()>> _jobs;
  std::vector<std::thread> _threads;
  std::size_t _busy = 0;
  bool _shutdown = false;
};

// One connection as the library's parser sees it: reads are buffered and
// bounded by the request's deadline; the header part is counted, in bytes
// and lines, as it is handed out.
class LimitedHttpServer::Connection : public httplib::Stream {
 public:
  Connection(socket_t sock, const ConnectionLimits& limits) : _sock(sock), _limits(limits) {}

  // Waits for the next request's first byte; false when the peer is gone,
  // idle too long or the connection is to end.
  bool awaitRequest() {
    if (_failed) {
      return false;
    }
    // Only waits: the bytes stay with the socket until the connection is
    // marked as within a request, so it is never taken for idle meanwhile.
    if (_start == _end && !waitFor(_sock, POLLIN, Clock::now() + _limits.idleTimeout)) {
      return false;
    }
    _inHeaders = true;
    _headerBytes = 0;
    _headerLines = 0;
    _lineLength = 0;
    _line.clear();
    _contentLengths = 0;
    _transferEncoding = false;
    _bodyBytes = 0;
    _written = 0;
    _deadline = Clock::now() + _limits.headerDeadline;
    return true;
  }

  bool failed() const { return _failed; }
  // Bytes written for the request in progress.
  std::size_t written() const { return _written; }

  bool is_readable() const override {
    // Buffered bytes count, since `poll` knows nothing of what was already taken from the socket.
    return _start < _end || waitFor(_sock, POLLIN, Clock::now() + _limits.idleTimeout);
  }
  bool is_writable() const override {
    return waitFor(_sock, POLLOUT, Clock::now() + _limits.idleTimeout);
  }

  ssize_t read(char* ptr, size_t size) override {
    // A "100 Continue" must reach the client before its body is awaited.
    if (_start == _end && !_pending.empty() && !flush()) {
      return -1;
    }
    if (_start == _end && !fill(std::min(_deadline, Clock::now() + _limits.idleTimeout))) {
      _failed = true;
      return -1;
    }
    size = std::min(size, _end - _start);
    if (_inHeaders) {
      size = countHeader(size);
      if (_failed) {
        return -1;
      }
    } else {
      _bodyBytes += size;
      _deadline = _bodyStart + _limits.headerDeadline +
                  std::chrono::milliseconds(_bodyBytes * 1000 / _limits.minBodyBytesPerSecond);
    }
    std::memcpy(ptr, _buffer + _start, size);
    _start += size;
    return static_cast<ssize_t>(size);
  }

  // Small writes wait in a buffer until the answer is done or the
  // connection reads again, so an answer's headers and a short body leave in
  // one segment rather than one send each. The body's first piece goes at
  // once with the headers: a streamed answer's head must not wait for the
  // rest of it.
  ssize_t write(const char* ptr, size_t size) override {
    _written += size;
    if (_pending.size() + size <= kPendingBytes) {
      const bool headersHeld = _pending.size() >= 4 && _pending.compare(_pending.size() - 4, 4, "\r\n\r\n") == 0;
      _pending.append(ptr, size);
      if (headersHeld && !flush()) {
        return -1;
      }
      return static_cast<ssize_t>(size);
    }
    if (!flush()) {
      return -1;
    }
    return send(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  // Sends what waits in the buffer; false once the peer is gone.
  bool flush() {
    if (_pending.empty()) {
      return true;
    }
    bool sent = send(_pending.data(), _pending.size());
    _pending.clear();
    return sent;
  }

  bool send(const char* ptr, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t sent = ::send(_sock, ptr + done, size - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                 waitFor(_sock, POLLOUT, Clock::now() + _limits.idleTimeout)) {
        continue;
      } else {
        _failed = true;
        return false;
      }
    }
    return true;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip = ::getpeername(_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0
             ? numericAddress(address, length, port)
             : "";
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip = ::getsockname(_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0
             ? numericAddress(address, length, port)
             : "";
  }
  socket_t socket() const override { return _sock; }

 private:
  bool fill(Clock::time_point until) {
    // Discards the buffer, so it may be called only when all of it has been handed out.
    _start = _end = 0;
    while (true) {
      ssize_t got = ::recv(_sock, _buffer, sizeof _buffer, MSG_DONTWAIT);
      if (got > 0) {
        _end = static_cast<size_t>(got);
        return true;
      }
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return false;
      }
      if (errno != EINTR && !waitFor(_sock, POLLIN, until)) {
        return false;
      }
    }
  }

  // How many of the next `size` buffered bytes belong to the headers; past
  // their end the body's clock starts.
  size_t countHeader(size_t size) {
    for (size_t i = 0; i < size; ++i) {
      char c = _buffer[_start + i];
      if (++_headerBytes > _limits.maxHeaderBytes) {
        _failed = true;
        return 0;
      }
      if (c != '\n') {
        if (c != '\r') {
          ++_lineLength;
          _line += c;
        }
        continue;
      }
      if (_lineLength == 0) {
        if (_contentLengths > 0 && _transferEncoding) {
          _failed = true;
          return 0;
        }
        _inHeaders = false;
        _bodyStart = Clock::now();
        _deadline = _bodyStart + _limits.headerDeadline;
        return i + 1;
      }
      // The first line is the request line, not a header.
      if (_headerLines > 0 && !frameable(_line)) {
        _failed = true;
        return 0;
      }
      _lineLength = 0;
      _line.clear();
      if (++_headerLines > _limits.maxHeaderLines + 1) {
        _failed = true;
        return 0;
      }
    }
    return size;
  }

  // False for a header line that makes the body's length doubtful: a second
  // "Content-Length" or one that is not a number.
  bool frameable(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      _transferEncoding = true;
    } else if (equalsIgnoringCase(name, "Content-Length")) {
      std::string_view value = trimmed(line.substr(colon + 1));
      if (++_contentLengths > 1 || value.empty() ||
          value.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
      }
    }
    return true;
  }

  const socket_t _sock;
  const ConnectionLimits& _limits;
  static constexpr size_t kPendingBytes = 16 * 1024;
  char _buffer[4096];
  std::string _pending;
  size_t _start = 0;
  size_t _end = 0;
  bool _failed = false;
  bool _inHeaders = true;
  size_t _headerBytes = 0;
  size_t _headerLines = 0;
  size_t _lineLength = 0;
  std::string _line;
  std::size_t _contentLengths = 0;
  bool _transferEncoding = false;
  size_t _bodyBytes = 0;
  size_t _written = 0;
  Clock::time_point _deadline;
  Clock::time_point _bodyStart;
};

LimitedHttpServer::LimitedHttpServer(ConnectionLimits limits) : _limits(std::move(limits)) {
  // Room for the connections closed for newer ones while they end. The
  // library owns the pool and deletes it once it stops accepting.
  new_task_queue = [this] {
    _workers = new Workers(_limits.maxConnections + _limits.maxConnections / 4 + 1);
    return _workers;
  };
}

int LimitedHttpServer::bindTo(const std::string& host, int port) {
  int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // Listening again on the bound socket replaces the library's own backlog with one matched to the
  // number of connections allowed.
  if (bound > 0) {
    ::listen(svr_sock_, static_cast<int>(std::min<std::size_t>(_limits.maxConnections, 4096)));
  }
  return bound;
}

std::string LimitedHttpServer::clientAddress(const httplib::Request& req,
                                             const std::vector<std::string>& trustedProxies) {
  const bool trusted = std::find(trustedProxies.begin(), trustedProxies.end(), req.remote_addr) !=
                       trustedProxies.end();
  if (!trusted || !req.has_header("X-Forwarded-For")) {
    return req.remote_addr;
  }
  // Every earlier entry is what the client itself claimed.
  const std::string forwarded =
      req.get_header_value("X-Forwarded-For", req.get_header_value_count("X-Forwarded-For") - 1);
  const auto comma = forwarded.rfind(',');
  std::string last(trimmed(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1)));
  return last.empty() ? req.remote_addr : last;
}

bool LimitedHttpServer::acceptsGzip(const httplib::Request& req) {
  return req.has_header(kAcceptedEncoding);
}

void LimitedHttpServer::endConnectionAfter(httplib::Response& res) {
  res.set_header("Connection", "close");
  endConnection = true;
  // The body left unread is dropped at the close: with a small receive
  // buffer the peer cannot push megabytes of it into the kernel meanwhile.
  if (servedSocket != INVALID_SOCKET) {
    int small = 4096;
    ::setsockopt(servedSocket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
}

bool LimitedHttpServer::admit(socket_t sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int port = 0;
  const std::string peer = ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0
                               ? numericAddress(address, length, port)
                               : "";
  const bool proxy = std::find(_limits.trustedProxies.begin(), _limits.trustedProxies.end(),
                               peer) != _limits.trustedProxies.end();
  std::lock_guard lock(_mutex);
  if (_stopping) {
    return false;
  }
  if (!proxy && _perPeer[peer] >= _limits.maxConnectionsPerPeer) {
    return false;
  }
  if (_open.size() - _evicted >= _limits.maxConnections &&
      (_evicted >= std::max<std::size_t>(1, _limits.maxConnections / 4) || !evictIdle())) {
    return false;
  }
  _open[sock] = {false, false, peer, Clock::now()};
  ++_perPeer[peer];
  return true;
}

bool LimitedHttpServer::evictIdle() {
  auto oldest = _open.end();
  for (auto it = _open.begin(); it != _open.end(); ++it) {
    if (it->second.inRequest || it->second.evicted ||
        (oldest != _open.end() && it->second.idleSince >= oldest->second.idleSince)) {
      continue;
    }
    // Bytes waiting to be read are a request on its way, not idleness.
    char next = 0;
    if (::recv(it->first, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      continue;
    }
    oldest = it;
  }
  if (oldest == _open.end()) {
    return false;
  }
  oldest->second.evicted = true;
  ++_evicted;
  ::shutdown(oldest->first, SHUT_RDWR);
  return true;
}

bool LimitedHttpServer::setInRequest(socket_t sock, bool inRequest) {
  std::lock_guard lock(_mutex);
  auto& open = _open[sock];
  if (open.evicted) {
    return false;
  }
  open.inRequest = inRequest;
  open.idleSince = Clock::now();
  if (!inRequest && _stopping) {
    ::shutdown(sock, SHUT_RDWR);
  }
  _changed.notify_all();
  return true;
}

void LimitedHttpServer::release(socket_t sock) {
  std::lock_guard lock(_mutex);
  auto found = _open.find(sock);
  if (found != _open.end()) {
    if (found->second.evicted) --_evicted;
    if (--_perPeer[found->second.peer] == 0) _perPeer.erase(found->second.peer);
    _open.erase(found);
  }
  _changed.notify_all();
}

// On the accepting thread: nothing here may wait for the peer.
bool LimitedHttpServer::process_and_close_socket(socket_t sock) {
  if (admit(sock)) {
    if (_workers->run([this, sock] { serve(sock); })) {
      return true;
    }
    release(sock);
  }
  ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_WR);
  ::close(sock);
  return false;
}

void LimitedHttpServer::serve(socket_t sock) {
  Connection connection(sock, _limits);
  bool ended = false;
  for (std::size_t served = 0; served < _limits.maxRequestsPerConnection && !ended; ++served) {
    if (!connection.awaitRequest()) {
      break;
    }
    if (!setInRequest(sock, true)) {
      break;
    }
    endConnection = false;
    servedSocket = sock;
    bool closed = false;
    bool ok = false;
    try {
      ok = process_request(connection, served + 1 == _limits.maxRequestsPerConnection, closed,
                           prepareRequest);
    } catch (...) {
      // Out of memory while writing an answer, say: this request fails, the
      // service goes on.
      if (connection.written() == 0) {
        connection.write(kInternalError, sizeof kInternalError - 1);
      }
    }
    connection.flush();
    servedSocket = INVALID_SOCKET;
    ended = !ok || closed || endConnection || connection.failed();
    setInRequest(sock, false);
  }
  // What the peer still sends after the answer is not read: a short look for
  // its close, so the answer is not lost to a reset, then the close.
  ::shutdown(sock, SHUT_WR);
  char scrap[4096];
  auto until = Clock::now() + std::chrono::milliseconds(200);
  for (std::size_t drained = 0; drained < sizeof scrap * 16 && waitFor(sock, POLLIN, until);) {
    ssize_t got = ::recv(sock, scrap, sizeof scrap, MSG_DONTWAIT);
    if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
      break;
    }
    drained += got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  release(sock);
  ::close(sock);
}

void LimitedHttpServer::stopAll() {
  stop();
  std::unique_lock lock(_mutex);
  _stopping = true;
  for (const auto& [sock, open] : _open) {
    if (!open.inRequest) {
      ::shutdown(sock, SHUT_RDWR);
    }
  }
  _changed.wait_for(lock, _limits.stopGrace, [this] { return _open.empty(); });
  for (const auto& [sock, open] : _open) {
    ::shutdown(sock, SHUT_RDWR);
  }
  _changed.wait(lock, [this] { return _open.empty(); });
}

}  // namespace vantorix::service
