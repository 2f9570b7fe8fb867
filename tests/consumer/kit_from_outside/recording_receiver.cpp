/*
 * Accepts loopback connections and gives each its own detached thread, which cuts the byte stream
 * into requests, records each one, asks the handler for an answer and sends it. A request enters
 * the shared list before its handler runs, and its answered flag is set after the send, so a
 * waiter can observe both moments. One mutex guards that list, and the condition variable is
 * signalled after each of the two changes.
 */
#include "recording_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative values other than EOF, which a
    // plain char above 0x7F can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Appends what the peer sends next; false once it has closed or failed.
bool readMore(int connection, std::string& buffer) {
  char chunk[16384];
  while (true) {
    const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool writeAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop drops what went and goes on. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordingReceiver::Request::header(std::string_view name) const {
  // Starting at the first line break skips the request line; each round then begins at the break
  // that ended the previous field.
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string_view field(head.data() + start, end - start);
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos && sameLetters(field.substr(0, colon), name)) {
      std::size_t value = colon + 1;
      while (value < field.size() && (field[value] == ' ' || field[value] == '\t')) ++value;
      return std::string(field.substr(value));
    }
    line = end;
  }
  return std::nullopt;
}

RecordingReceiver::RecordingReceiver(Handler handler) : _handler(std::move(handler)) {
  _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back into the same address
  // after the bind.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (_listener < 0 || bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(_listener, 64) != 0 || getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the receiver cannot listen on 127.0.0.1");
  }
  _port = ntohs(address.sin_port);
  std::thread([this] { acceptLoop(); }).detach();
}

std::string RecordingReceiver::base() const { return "http://127.0.0.1:" + std::to_string(_port); }

std::vector<RecordingReceiver::Request> RecordingReceiver::requests() const {
  std::lock_guard lock(_mutex);
  return _requests;
}

bool RecordingReceiver::waitUntil(const std::function<bool(const std::vector<Request>&)>& condition,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(_mutex);
  // The condition runs with the mutex held, so it must not call requests() or waitUntil() on this
  // receiver: the mutex is not recursive.
  return _changed.wait_for(lock, timeout, [&] { return condition(_requests); });
}

void RecordingReceiver::acceptLoop() {
  while (true) {
    const int connection = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::thread([this, connection] { serve(connection); }).detach();
  }
}

// Requests one after another on the connection, as long as the peer keeps it.
// A request that ends before its body is whole is not recorded.
void RecordingReceiver::serve(int connection) {
  std::string buffer;
  while (true) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!readMore(connection, buffer)) {
        close(connection);
        return;
      }
    }
    Request request;
    request.head = buffer.substr(0, headEnd + 4);
    const std::size_t methodEnd = request.head.find(' ');
    const std::size_t targetEnd = request.head.find(' ', methodEnd + 1);
    request.method = request.head.substr(0, methodEnd);
    request.target = request.head.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    std::size_t length = 0;
    if (const auto field = request.header("Content-Length")) length = std::stoull(*field);
    while (buffer.size() < headEnd + 4 + length) {
      if (!readMore(connection, buffer)) {
        close(connection);
        return;
      }
    }
    request.body = buffer.substr(headEnd + 4, length);
    // For "POST / HTTP/1.1" with the single field "Content-Length: 5", headEnd is 34, the head
    // takes 38 bytes and 43 are erased. Bytes beyond that belong to the next request and stay
    // buffered.
    buffer.erase(0, headEnd + 4 + length);
    std::size_t index;
    {
      std::lock_guard lock(_mutex);
      // An index stays valid when another connection's push_back reallocates the vector; a
      // reference or pointer would not.
      index = _requests.size();
      _requests.push_back(request);
    }
    _changed.notify_all();
    // Called without the lock, so a slow handler holds up neither other connections nor waiters.
    // Handlers may therefore run concurrently on several threads.
    const Answer answer = _handler(request);
    const std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nContent-Type: " +
                                 "application/json\r\nContent-Length: " + std::to_string(answer.body.size()) +
                                 "\r\n\r\n" + answer.body;
    const bool sent = writeAll(connection, response);
    {
      std::lock_guard lock(_mutex);
      // True means the socket accepted the whole response, not that the peer has read it.
      _requests[index].answered = sent;
    }
    _changed.notify_all();
    if (!sent) {
      close(connection);
      return;
    }
  }
}
