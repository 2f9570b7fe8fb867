/*
 * Runs an httplib server on a thread of its own and turns each request into a record and a
 * scripted answer. The constructor registers one handler for every method, binds a port and starts
 * the accept loop; from then on pool threads enter handle(), which picks an answer and stores the
 * record under mutex_, sits out any hold or delay, and writes the response with the mutex free.
 * Tests work on the same state from their own threads, and changed_ carries news both ways:
 * arrivals to waitForRequests(), releases and shutdown to waiting handlers.
 */
#include "support/http_test_server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace vantorix::test {
namespace {

// The server puts the peer's and its own address among the header fields;
// they were not sent, so they are not recorded.
bool isPseudoField(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is defined only for unsigned char values and EOF, so a negative char has to
           // be converted first.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  // No port is negative, so a socket of another family, such as a Unix one, never matches.
  return -1;
}

// The server does not hand its handlers the connection, so the connection's
// socket is found among the process's descriptors by its two ports and shut
// down: the client then sees the connection close without an answer.
void dropConnection(int localPort, int remotePort) {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(directory)) {
    const int fd = std::atoi(entry->d_name);
    // atoi turns "." and ".." into 0, so this test skips them along with the standard streams; the
    // descriptor being used to read the directory is passed over too.
    if (fd <= 2 || fd == dirfd(directory)) {
      continue;
    }
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    // Descriptors that are not sockets fail the first call and the listening socket, which has no
    // peer, fails the second. If the client lives in this process, its end is left alone, as its
    // ports are the other way round: with the server on 8080 and the client on 50000, only the end
    // with local 8080 and remote 50000 matches.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) == 0 &&
        portOf(local) == localPort && portOf(remote) == remotePort) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  closedir(directory);
}

}  // namespace

std::optional<std::string> HttpTestServer::RecordedRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (sameName(field, name)) {
      return value;
    }
  }
  return std::nullopt;
}

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
  // Enough threads for load tests; a delayed answer holds one. Made here, not
  // when the accept loop starts, so that all of them exist once the
  // constructor returns (a test may then stop the process making threads).
  auto* pool = new httplib::ThreadPool(64);
  // The accept loop asks for its queue once and deletes it when it ends, so handing out this one
  // pointer suits a single run of the loop.
  server_->new_task_queue = [pool] { return pool; };
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  server_->Get(".*", handler);  // also serves HEAD
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw std::runtime_error("HttpTestServer: cannot listen on 127.0.0.1");
  }
  // port_ is set before the thread starts, so handlers can read it without the mutex.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so wait for it. The socket
  // listens already: clients that connect meanwhile just wait in the backlog.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpTestServer::~HttpTestServer() {
  {
    // Set under the mutex, so a handler about to wait cannot miss it. This comes before stop() and
    // join(): the accept loop ends only after its pool threads have finished, and a held answer
    // would keep one of them waiting for good.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string HttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpTestServer::setAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  defaultAnswer_ = std::move(answer);
}

void HttpTestServer::setAnswer(std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  pathAnswers_[std::move(path)] = std::move(answer);
}

void HttpTestServer::enqueueAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  queuedAnswers_.push_back(std::move(answer));
}

void HttpTestServer::enqueueAnswer(std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  queuedPathAnswers_[std::move(path)].push_back(std::move(answer));
}

std::vector<HttpTestServer::RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Nothing removes records, so the count only grows and requests that came before the call count
  // as well.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpTestServer::release(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    // The release may come before its request. With nothing released yet, release(2) grows the
    // list to false, false, true, and requests 0 and 1 stay held.
    if (released_.size() <= index) released_.resize(index + 1);
    released_[index] = true;
  }
  changed_.notify_all();
}

// The caller holds mutex_. Queued answers are moved out and so used once, while standing ones are
// copied and stay.
HttpTestServer::Answer HttpTestServer::takeAnswer(const std::string& path) {
  if (auto queue = queuedPathAnswers_.find(path);
      queue != queuedPathAnswers_.end() && !queue->second.empty()) {
    Answer answer = std::move(queue->second.front());
    queue->second.pop_front();
    return answer;
  }
  if (!queuedAnswers_.empty()) {
    Answer answer = std::move(queuedAnswers_.front());
    queuedAnswers_.pop_front();
    return answer;
  }
  if (auto standing = pathAnswers_.find(path); standing != pathAnswers_.end()) {
    return standing->second;
  }
  return defaultAnswer_;
}

void HttpTestServer::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record;
  record.arrivedAt = std::chrono::steady_clock::now();
  record.method = request.method;
  record.target = request.target;
  const auto mark = request.target.find('?');
  // Without a "?" mark is npos and substr takes the whole target. "/a?x=1" gives path "/a" and
  // query "x=1"; "/a?" gives an empty query, which is not the same as none.
  record.path = request.target.substr(0, mark);
  if (mark != std::string::npos) {
    record.query = request.target.substr(mark + 1);
  }
  for (const auto& [name, value] : request.headers) {
    if (!isPseudoField(name)) {
      record.headers.emplace_back(name, value);
    }
  }
  record.body = request.body;

  Answer answer;
  {
    std::unique_lock lock(mutex_);
    // Picking the answer and taking the index happen under one lock, so queued answers go out in
    // the same order as requests_ lists the requests.
    answer = takeAnswer(record.path);
    const std::size_t index = requests_.size();
    requests_.push_back(std::move(record));
    // Announced before any waiting, so a test can see that a held request has arrived and then
    // release it.
    changed_.notify_all();
    if (answer.held) {
      // released_ grows only as far as the highest index released, hence the bounds check. The
      // wait gives up the mutex, so other requests go on meanwhile.
      changed_.wait(lock, [&] { return stopping_ || (index < released_.size() && released_[index]); });
    }
    if (answer.delay.count() > 0) {
      // The predicate looks at stopping_ alone, so notifications meant for others do not shorten
      // the delay.
      changed_.wait_for(lock, answer.delay, [this] { return stopping_; });
    }
  }

  switch (answer.drop) {
    case Drop::BeforeAnswer:
      dropConnection(port_, request.remote_port);
      response.status = answer.status;
      return;
    case Drop::MidBody: {
      response.status = answer.status;
      for (const auto& [name, value] : answer.headers) {
        response.set_header(name, value);
      }
      auto body = std::make_shared<std::string>(answer.body.size() < 2 ? "partial body"
                                                                       : answer.body);
      // The full size is announced as the content length, which lets the client tell that the body
      // was cut short.
      response.set_content_provider(
          body->size(), answer.contentType,
          [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The first call, at offset 0, sends half: 5 bytes of a 10-byte body. The next call
            // comes at offset 5 and fails.
            if (offset == 0) {
              sink.write(body->data(), body->size() / 2);
              return true;
            }
            return false;  // the rest never comes: the connection is closed
          });
      return;
    }
    case Drop::None:
      break;
  }
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) {
    response.set_header(name, value);
  }
  response.set_content(answer.body, answer.contentType);
}

}  // namespace vantorix::test
