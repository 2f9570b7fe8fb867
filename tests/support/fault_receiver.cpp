/*
 * One thread accepts connections and owns the listening socket, while a detached thread serves
 * each connection, reading one request and then answering or failing it according to the fault in
 * force. The shared state sits behind one mutex, with one condition variable for all waits: for
 * the listener to change, for held requests and for the last connection to end. Two pipes let
 * poll() react to what a condition variable cannot signal: one tells the accept loop to look at
 * its state again, the other ends blocking waits at shutdown. Shutdown must join the accept thread
 * first, then wait for the connections, and only then close the pipes.
 */
#include "support/fault_receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <random>
#include <stdexcept>

namespace vantorix::test {
namespace {

// Checked before each read, so a head may overshoot it by nearly one 16 KiB buffer before reading
// stops.
constexpr std::size_t kMaxHead = 64 * 1024;

// Waits until `fd` is readable or the receiver stops; false when it stops.
bool waitReadable(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) return false;
    // Stop is tested first so that it wins over pending data. Any event on the connection counts
    // as readable, including a hang-up or an error, because the recv() that follows then reports
    // it.
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Reads what is there, up to `room` bytes: 0 at end of stream or on stop.
std::size_t readSome(int fd, int stopFd, char* buffer, std::size_t room) {
  // A receive error also gives 0, so callers have a single case for "nothing more will come". The
  // room must not be 0, or a live connection would look ended.
  if (!waitReadable(fd, stopFd)) return 0;
  const ssize_t n = recv(fd, buffer, room, 0);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL turns a vanished client into
// an error return instead of a SIGPIPE that would kill the test process; the rest of the answer is
// then dropped silently.
void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uint64_t contentLength(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Field names are case-insensitive, hence the lowered copy. The leading line break ties the
  // match to the start of a line, so "X-Content-Length:" is not taken for it. The pattern is 17
  // characters long, which is the offset of the value below; a missing field counts as an empty
  // body.
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

// The request target without its query: the second word of the first line.
std::string pathOf(std::string_view head) {
  const auto start = head.find(' ');
  if (start == std::string_view::npos) return {};
  // For "POST /game?x=1 HTTP/1.1" start is 4 and end is 10, so 5 characters from index 5 give
  // "/game".
  const auto end = head.find_first_of(" ?\r", start + 1);
  return std::string(head.substr(start + 1, end - start - 1));
}

}  // namespace

// The same seed gives the same schedule only while the random draws keep their number and order:
// one per clean pass, three per faulty one. Adding a draw shifts all the phases after it.
std::vector<FaultReceiver::Phase> FaultReceiver::schedule(std::uint32_t seed, std::size_t passes) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::discrete_distribution<int> kind({1, 1, 1, 1});
  const Fault faults[] = {Fault::Refuse, Fault::Status500, Fault::DropMidBody, Fault::Stall};
  // A stall costs real time (the client's idle time-out, several seconds after
  // a fast transfer), so a schedule holds two at most, each for one attempt.
  constexpr int kMaxStalls = 2;
  int stalls = 0;
  std::vector<Phase> phases;
  for (std::size_t i = 0; i < passes; ++i) {
    Phase phase;
    // Values 70 to 99 pick a fault, so about 30 % of the passes fail, with the four kinds equally
    // likely.
    if (percent(random) >= 70) {
      phase.fault = faults[kind(random)];
      phase.once = percent(random) < 50;
      if (phase.fault == Fault::Stall) {
        phase.once = true;
        // A third stall and later ones become drops but keep once = true, whatever was drawn for
        // them.
        if (++stalls > kMaxStalls) phase.fault = Fault::DropMidBody;
      }
    }
    phases.push_back(phase);
  }
  return phases;
}

const char* FaultReceiver::faultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::Refuse: return "refuse";
    case Fault::Status500: return "status 500";
    case Fault::DropMidBody: return "drop mid-body";
    case Fault::Stall: return "stall";
    case Fault::Hold: return "hold";
    case Fault::EndlessBody: return "endless body";
    case Fault::GiantBody: return "1 GiB body";
    case Fault::Trickle: return "trickle";
    case Fault::EndlessHeaders: return "endless header fields";
  }
  return "?";
}

FaultReceiver::FaultReceiver() {
  // The wake pipe must not block: the accept loop drains it until read() fails, and setFault
  // writes to it while holding the mutex. The stop pipe gets a single byte and is only polled.
  if (pipe2(_wake, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(_stop, O_CLOEXEC) != 0) {
    throw std::runtime_error("FaultReceiver: cannot make pipes");
  }
  // Opened before the thread starts, so the port is known and clients can connect as soon as the
  // constructor returns.
  openListener();
  _acceptThread = std::thread([this] { acceptLoop(); });
}

FaultReceiver::~FaultReceiver() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  // Held requests are answered, or a test that failed with one held would hang here.
  _changed.notify_all();
  const char byte = 1;
  (void)!write(_stop[1], &byte, 1);
  // After the join no new connection can be counted, so the wait below can only see the number
  // fall. The serving threads are detached, which makes that count the sole way to know they have
  // finished with this object and its pipes.
  _acceptThread.join();
  {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _activeConnections == 0; });
  }
  closeListener();
  for (int fd : {_wake[0], _wake[1], _stop[0], _stop[1]}) close(fd);
}

std::string FaultReceiver::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(_port) + std::string(path);
}

// The first call has port 0 and lets the system choose; getsockname() then records the choice, and
// later calls bind that same port so that URLs already handed out stay valid. SO_REUSEADDR lets
// the rebind succeed while earlier connections linger in TIME_WAIT. Once the accept thread runs,
// the caller holds the mutex.
void FaultReceiver::openListener() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(_port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    close(fd);
    throw std::runtime_error("FaultReceiver: cannot listen on 127.0.0.1:" + std::to_string(_port));
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  _port = ntohs(address.sin_port);
  _listener = fd;
}

void FaultReceiver::closeListener() {
  if (_listener >= 0) close(_listener);
  _listener = -1;
}

// Must not be called from the accept thread, which has to run for the wait to end. The wait
// releases the mutex, so the loop can take it and change the listener. Between two faults that
// both listen, the condition already holds and the call returns at once.
void FaultReceiver::setFault(Fault fault) {
  std::unique_lock lock(_mutex);
  _fault = fault;
  _listenerWanted = fault != Fault::Refuse;
  const char byte = 1;
  (void)!write(_wake[1], &byte, 1);
  // The accept loop opens or closes the listener; wait until it has.
  _changed.wait(lock, [this] { return (_listener >= 0) == _listenerWanted; });
}

FaultReceiver::Fault FaultReceiver::fault() const {
  std::lock_guard lock(_mutex);
  return _fault;
}

void FaultReceiver::setAnswerBody(std::string body) {
  std::lock_guard lock(_mutex);
  _answerBody = std::move(body);
}

std::optional<std::string> FaultReceiver::copy(const std::string& path) const {
  std::lock_guard lock(_mutex);
  const auto it = _copies.find(path);
  if (it == _copies.end()) return std::nullopt;
  return it->second;
}

FaultReceiver::Counts FaultReceiver::counts() const {
  std::lock_guard lock(_mutex);
  return _counts;
}

void FaultReceiver::release() {
  {
    std::lock_guard lock(_mutex);
    // A counter rather than a flag: a request held at count 3 goes on when it becomes 4, while one
    // that arrives after that remembers 4 and waits for 5.
    ++_releases;
  }
  _changed.notify_all();
}

std::size_t FaultReceiver::held() const {
  std::lock_guard lock(_mutex);
  return _held;
}

std::vector<std::string> FaultReceiver::rawRequests() const {
  std::lock_guard lock(_mutex);
  return _raw;
}

void FaultReceiver::acceptLoop() {
  while (true) {
    int listener;
    {
      std::lock_guard lock(_mutex);
      if (_stopping) return;
      if (!_listenerWanted && _listener >= 0) closeListener();
      if (_listenerWanted && _listener < 0) openListener();
      // The copy stays valid outside the lock because only this thread closes the listener while
      // the loop runs.
      listener = _listener;
    }
    _changed.notify_all();
    pollfd fds[3] = {{_wake[0], POLLIN, 0}, {_stop[0], POLLIN, 0}, {listener, POLLIN, 0}};
    // Without a listener the third entry is left out, and the loop sleeps until it is woken or
    // stopped.
    if (poll(fds, listener >= 0 ? 3 : 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      char drain[64];
      while (read(_wake[0], drain, sizeof drain) > 0) {
      }
      // Back to the top, where the listener is brought in line with the wanted state before
      // anything more is accepted.
      continue;
    }
    if (listener >= 0 && fds[2].revents != 0) {
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      {
        std::lock_guard lock(_mutex);
        ++_counts.connections;
        // Counted here and not in the new thread, or the destructor could see zero before that
        // thread had started and destroy the object under it.
        ++_activeConnections;
      }
      std::thread([this, connection] { serve(connection); }).detach();
    }
  }
}

void FaultReceiver::misbehave(int connection, Fault fault) {
  // Sends until the client has gone or the receiver stops.
  const auto sendsAll = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd fds[2] = {{connection, POLLOUT, 0}, {_stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP))) {
        return false;
      }
      // Non-blocking, because a client that stops reading would otherwise block send() where the
      // stop pipe cannot interrupt it. A full socket buffer leads back to poll(), which watches
      // both.
      const ssize_t n = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  const std::string chunk(64 * 1024, ' ');
  if (fault == Fault::EndlessBody) {
    // With no length given, the body ends only when the connection closes. The JSON object is left
    // open and followed by spaces, so what has arrived is never a complete document.
    if (!sendsAll("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"valid\": true")) return;
    while (sendsAll(chunk)) {
    }
  } else if (fault == Fault::GiantBody) {
    constexpr std::uint64_t kLength = std::uint64_t(1) << 30;
    if (!sendsAll("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(kLength) + "\r\nConnection: close\r\n\r\n")) {
      return;
    }
    // 2^30 bytes in chunks of 65,536 make exactly 16,384 sends, so the body matches the announced
    // length.
    for (std::uint64_t sent = 0; sent < kLength && sendsAll(chunk); sent += chunk.size()) {
    }
  } else if (fault == Fault::Trickle) {
    if (!sendsAll("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\nConnection: close\r\n\r\n")) return;
    // A byte every 50 ms keeps any idle time-out from firing.
    for (pollfd stop{_stop[0], POLLIN, 0}; poll(&stop, 1, 50) == 0 && sendsAll(" ");) {
    }
  } else if (fault == Fault::EndlessHeaders) {
    if (!sendsAll("HTTP/1.1 200 OK\r\n")) return;
    std::string fields;
    for (int i = 0; i < 1024; ++i) fields += "X-Filler: " + std::to_string(i) + "\r\n";
    // The blank line that would end the head is never sent.
    while (sendsAll(fields)) {
    }
  }
}

void FaultReceiver::serve(int connection) {
  // Read once, so a later setFault does not change how this request is treated.
  const Fault fault = this->fault();
  std::string request;
  char buffer[16 * 1024];
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos && request.size() < kMaxHead) {
    const std::size_t n = readSome(connection, _stop[0], buffer, sizeof buffer);
    if (n == 0) break;
    request.append(buffer, n);
    // Searches from the start again because the blank line may be split between two reads.
    headEnd = request.find("\r\n\r\n");
  }
  bool complete = false;
  if (headEnd != std::string::npos) {
    // The head is passed with its last line break but without the blank line. For a 1000-byte
    // body, whole is the head plus 1000 and a drop waits for only 500 of them, though the reads
    // above may already have brought in more.
    const std::uint64_t length = contentLength(std::string_view(request).substr(0, headEnd + 2));
    const std::uint64_t whole = headEnd + 4 + length;
    // A dropped connection takes only half of the body.
    const std::uint64_t wanted = fault == Fault::DropMidBody ? headEnd + 4 + length / 2 : whole;
    while (request.size() < wanted) {
      const std::size_t n = readSome(connection, _stop[0], buffer,
                                     std::min<std::uint64_t>(sizeof buffer, wanted - request.size()));
      if (n == 0) break;
      request.append(buffer, n);
    }
    complete = request.size() >= whole;
  }
  const std::string path = headEnd == std::string::npos ? "" : pathOf(request);

  if (fault == Fault::Hold) {
    std::unique_lock lock(_mutex);
    const std::uint64_t release = _releases;
    ++_held;
    _changed.notify_all();
    _changed.wait(lock, [&] { return _releases != release || _stopping; });
    --_held;
  }
  // Relies on the order of the enum: the endless peers must stay last, after Hold. A released Hold
  // goes on below and is answered like None.
  if (fault >= Fault::EndlessBody) {
    {
      std::lock_guard lock(_mutex);
      _raw.push_back(request);
      ++_counts.misbehaved;
    }
    misbehave(connection, fault);
    close(connection);
    std::lock_guard lock(_mutex);
    --_activeConnections;
    _changed.notify_all();
    return;
  }

  std::string answer;
  {
    std::lock_guard lock(_mutex);
    // Recorded and counted before anything is sent, so a client that has its answer already finds
    // the request in the copies and counts. Requests cut short are kept here too; without a fault
    // they get 400 and store nothing.
    _raw.push_back(request);
    if (fault == Fault::DropMidBody) {
      ++_counts.dropped;
    } else if (fault == Fault::Stall) {
      ++_counts.stalled;
    } else if (fault == Fault::Status500) {
      ++_counts.answered500;
      answer = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else if (complete) {
      _copies[path] = request.substr(headEnd + 4);
      ++_counts.stored;
      answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(_answerBody.size()) + "\r\nConnection: close\r\n\r\n" + _answerBody;
    } else {
      answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
  }

  if (fault == Fault::DropMidBody) {
    // Reset rather than close, so the sender learns at once that the body
    // did not get through.
    const linger reset{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else if (fault == Fault::Stall) {
    // Hold the request until the client gives up (or the receiver stops).
    while (readSome(connection, _stop[0], buffer, sizeof buffer) > 0) {
    }
  } else {
    sendAll(connection, answer);
    shutdown(connection, SHUT_WR);
  }
  close(connection);
  // Notified under the lock: once the count is zero the destructor may go on
  // and destroy the condition variable.
  std::lock_guard lock(_mutex);
  --_activeConnections;
  _changed.notify_all();
}

}  // namespace vantorix::test
