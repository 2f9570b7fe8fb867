#include "platform/net/http_session.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/net/url.h"

namespace vantorix::platform {
namespace {

// A worker that has had nothing to do for this long ends; the next request
// starts a fresh one.
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(10);
// All header fields of one answer together; a peer sending more is cut off.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// libcurl's own 64 KiB upload buffer costs a poll, a read and a send per
// 64 KiB; a larger one moves a body at the wire's speed. The file is read in
// blocks of the same size, straight into it.
constexpr std::uint64_t kUploadBufferBytes = 384 * 1024;

HttpResponse transportError(std::string message) {
  HttpResponse response;
  response.transportError = true;
  response.error = std::move(message);
  return response;
}

// A method goes into the request line as it is, so it must be a plain token.
bool isToken(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A line break in a field would start a field (or a request) of its own.
bool isSafeFieldText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Appends one line to a libcurl list; false, the list unchanged, when memory runs out.
bool appendLine(std::unique_ptr<curl_slist, ListDeleter>& list, const char* line) {
  curl_slist* extended = curl_slist_append(list.get(), line);
  if (extended == nullptr) return false;
  list.release();
  list.reset(extended);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Where the body comes from: memory or an open file (from `start` in it),
// of a fixed length; `offset` is how far into the body the transfer is.
struct BodySource {
  const std::string* memory = nullptr;
  int file = -1;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
  bool fileEndedEarly = false;
};

size_t readBody(char* buffer, size_t size, size_t count, void* userData) {
  auto& source = *static_cast<BodySource*>(userData);
  const std::uint64_t wanted = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(size) * count, source.length - source.offset);
  if (wanted == 0) {
    return 0;
  }
  size_t got = 0;
  if (source.file >= 0) {
    ssize_t read = 0;
    do {
      read = ::pread(source.file, buffer, static_cast<size_t>(wanted),
                     static_cast<off_t>(source.start + source.offset));
    } while (read < 0 && errno == EINTR);
    got = read > 0 ? static_cast<size_t>(read) : 0;
    if (got == 0) {
      // Fewer bytes than the Content-Length promised: the request cannot be
      // finished honestly, so it ends as a transport error.
      source.fileEndedEarly = true;
      return CURL_READFUNC_ABORT;
    }
  } else {
    got = static_cast<size_t>(wanted);
    std::memcpy(buffer, source.memory->data() + source.offset, got);
  }
  source.offset += got;
  return got;
}

// libcurl rewinds the body when it has to send it again on a new connection.
int seekBody(void* userData, curl_off_t offset, int origin) {
  auto& source = *static_cast<BodySource*>(userData);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > source.length) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  source.offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Where the answer goes: its body kept up to a limit or dropped, and its
// header fields, with what cut the transfer short.
struct AnswerSink {
  HttpResponse* response = nullptr;
  bool keepBody = true;
  std::size_t bodyLimit = 0;
  std::size_t headerBytes = 0;
  bool bodyTooLong = false;
  bool headersTooLong = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
  auto& sink = *static_cast<AnswerSink*>(userData);
  const std::size_t bytes = size * count;
  if (!sink.keepBody) return bytes;
  if (bytes > sink.bodyLimit - sink.response->body.size()) {
    sink.bodyTooLong = true;
    return 0;  // ends the transfer
  }
  sink.response->body.append(data, bytes);
  return bytes;
}

size_t writeHeader(char* data, size_t size, size_t count, void* userData) {
  auto& sink = *static_cast<AnswerSink*>(userData);
  auto& headers = sink.response->headers;
  const std::string_view line(data, size * count);
  sink.headerBytes += line.size();
  if (sink.headerBytes > kHeaderLimit) {
    sink.headersTooLong = true;
    return 0;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();  // a new response begins (after an interim 1xx one)
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!headers.empty()) {  // an obsolete folded continuation line
      headers.back().second += " ";
      headers.back().second += trim(line);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

// While a test resolves names for itself, nothing leaves this machine: a
// connection to any address but a loopback one is refused.
curl_socket_t openLoopbackSocket(void*, curlsocktype, curl_sockaddr* address) {
  bool loopback = false;
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  if (!loopback) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// How long a request may take, and the names a test resolves for it.
struct Limits {
  std::chrono::milliseconds timeout;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds wholeDeadline;
  const std::vector<std::string>* resolve;
};

// A time in curl's long, which is 32 bits on 32-bit ARM: at least 1, and a
// time longer than a long holds (some 24 days there) becomes the longest one.
long curlTime(std::int64_t value) {
  return static_cast<long>(std::clamp<std::int64_t>(value, 1, std::numeric_limits<long>::max()));
}

// One exchange. `location` receives where a redirect answer points, if anywhere.
HttpResponse performOnce(const HttpRequest& request, const Limits& limits, std::string& location) {
  const auto url = Url::parse(request.url);
  if (!url) {
    return transportError("The address is not a valid URL");
  }
  if (url->scheme() != "http" && url->scheme() != "https") {
    return transportError("The scheme \"" + url->scheme() + "\" is not allowed");
  }
  if (!isToken(request.method)) {
    return transportError("The method is not a valid HTTP token");
  }

  std::unique_ptr<curl_slist, ListDeleter> headerList;
  bool hasExpect = false;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isSafeFieldText(value)) {
      return transportError("The header field \"" + (isToken(name) ? name : std::string("?")) +
                            "\" holds characters that are not allowed");
    }
    hasExpect = hasExpect || sameName(name, "Expect");
    // "Name:" would tell libcurl to leave the field out; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!appendLine(headerList, line.c_str())) return transportError("Out of memory");
  }
  if (!hasExpect) {
    // Sent whole at once; waiting for a go-ahead only costs a round trip.
    if (!appendLine(headerList, "Expect:")) return transportError("Out of memory");
  }

  BodySource body;
  std::unique_ptr<std::FILE, FileCloser> file;
  if (request.bodyFileHandle || !request.bodyFile.empty()) {
    std::FILE* opened = request.bodyFileHandle.get();
    if (!opened) {
      file.reset(std::fopen(request.bodyFile.c_str(), "rb"));
      opened = file.get();
    }
    struct stat info {};
    if (!opened || fstat(fileno(opened), &info) != 0) {
      return transportError("Cannot open " + request.bodyFile + ": " + std::strerror(errno));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (request.bodyFileOffset > size || size - request.bodyFileOffset < request.bodyFileLength) {
      return transportError("Cannot read " + std::to_string(request.bodyFileLength) + " bytes from " +
                            request.bodyFile + (request.bodyFileOffset == 0 ? "" : " at byte " +
                            std::to_string(request.bodyFileOffset)) + ": it is shorter");
    }
    body.file = fileno(opened);
    body.start = request.bodyFileOffset;
    body.length = request.bodyFileLength;
  } else {
    body.memory = &request.body;
    body.length = request.body.size();
  }
  const bool hasBody = body.file >= 0 || !request.body.empty() ||
                       request.method == "POST" || request.method == "PUT" ||
                       request.method == "PATCH";

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    return transportError("Cannot create an HTTP transfer");
  }
  CURL* e = easy.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  AnswerSink sink;
  sink.response = &response;
  sink.keepBody = request.responseBody == HttpRequest::ResponseBody::Keep;
  sink.bodyLimit = request.responseBodyLimit;
  std::unique_ptr<curl_slist, ListDeleter> resolveList;
  for (const auto& entry : *limits.resolve) {
    if (!appendLine(resolveList, entry.c_str())) return transportError("Out of memory");
  }
  const std::int64_t timeout = limits.timeout.count();
  const long timeoutMs = curlTime(timeout);
  // What is left of the whole request's deadline (redirects included).
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      limits.deadline - std::chrono::steady_clock::now());
  const long leftMs = curlTime(left.count());
  // The low-speed check counts whole seconds.
  const long idleSeconds = curlTime(timeout / 1000 + (timeout % 1000 > 0 ? 1 : 0));

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
  // An idle time-out, not a total one: a large upload that keeps moving runs
  // as long as it needs.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idleSeconds);
  // ...and a deadline for the whole, which a peer trickling a byte now and
  // then cannot put off.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, leftMs);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, writeHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
  if (resolveList) {
    curl_easy_setopt(e, CURLOPT_RESOLVE, resolveList.get());
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocket);
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (hasBody) {
    // An upload of known size goes with a Content-Length, never chunked.
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.length));
    // A small body needs no large buffer.
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE,
                     static_cast<long>(std::clamp<std::uint64_t>(body.length, CURL_MAX_WRITE_SIZE, kUploadBufferBytes)));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(e, CURLOPT_READDATA, &body);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, seekBody);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &body);
    if (request.method != "PUT") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  } else if (request.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode result = curl_easy_perform(e);
  if (result != CURLE_OK) {
    if (sink.bodyTooLong) {
      return transportError("The answer's body is longer than " +
                            std::to_string(request.responseBodyLimit) + " bytes");
    }
    if (sink.headersTooLong) {
      return transportError("The answer's header fields are longer than " +
                            std::to_string(kHeaderLimit) + " bytes");
    }
    // libcurl's own clock may end the transfer a little before ours says the
    // deadline has passed; an idle time-out ends it well before.
    if (result == CURLE_OPERATION_TIMEDOUT &&
        std::chrono::steady_clock::now() >= limits.deadline - limits.wholeDeadline / 50) {
      return transportError("The request did not end within its deadline of " +
                            std::to_string(limits.wholeDeadline.count()) + " ms");
    }
    if (body.fileEndedEarly) {
      return transportError(request.bodyFile + " ended before " +
                            std::to_string(request.bodyFileLength) + " bytes");
    }
    return transportError(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result));
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.statusCode);
  char* redirect = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
    location = redirect;
  }
  return response;
}

constexpr int kMaximumRedirects = 5;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const Url& a, const Url& b) {
  const auto port = [](const Url& url) { return url.port().value_or(url.scheme() == "https" ? 443 : 80); };
  return a.scheme() == b.scheme() && sameName(a.host(), b.host()) && port(a) == port(b);
}

HttpResponse perform(const HttpRequest& request, const Limits& limits) {
  std::string location;
  HttpResponse response = performOnce(request, limits, location);
  if (!request.followRedirects) return response;
  const auto origin = Url::parse(request.url);
  HttpRequest next = request;
  for (int redirects = 0; !response.transportError && isRedirect(response.statusCode) && !location.empty();
       ++redirects) {
    const auto from = Url::parse(next.url);
    const auto to = Url::parse(location);
    if (redirects == kMaximumRedirects) return transportError("More than five redirects");
    if (!origin || !from || !to || !HttpSession::mayFollowRedirect(*from, *to)) {
      return transportError("A redirect to a disallowed address is not followed");
    }
    if (!sameOrigin(*origin, *to)) {
      std::erase_if(next.headers, [](const auto& field) { return sameName(field.first, "Authorization"); });
    }
    if (response.statusCode == 303 || (next.method == "POST" && response.statusCode != 307 &&
                                       response.statusCode != 308)) {
      next.method = "GET";
      next.body.clear();
      next.bodyFile.clear();
      next.bodyFileHandle.reset();
      std::erase_if(next.headers, [](const auto& field) { return sameName(field.first, "Content-Type"); });
    }
    next.url = std::move(location);
    location.clear();
    response = performOnce(next, limits, location);
  }
  return response;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (sameName(field, name)) return value;
  }
  return std::nullopt;
}

HttpSession& HttpSession::shared() {
  static NoDestructor<HttpSession> session;
  return *session;
}

HttpSession::HttpSession() {
  // The session lives as long as the process and its requests may still be
  // running while the process exits; OpenSSL's own exit-time clean-up would
  // pull the library out from under them.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

bool HttpSession::mayFollowRedirect(const Url& from, const Url& to) {
  if (to.scheme() == "https") return true;
  return to.scheme() == "http" && from.scheme() == "http" && to.isLoopbackHost();
}

void HttpSession::setTimeoutForTesting(std::chrono::milliseconds timeout) {
  timeoutMs_.store(timeout.count());
}

void HttpSession::setDeadlineForTesting(std::chrono::milliseconds deadline) {
  deadlineMs_.store(deadline.count());
}

void HttpSession::setResolveForTesting(std::vector<std::string> entries) {
  std::lock_guard lock(mutex_);
  resolveForTesting_ = std::move(entries);
}

void HttpSession::send(HttpRequest request, Completion completion) {
  std::lock_guard lock(mutex_);
  queue_.push_back(Job{std::move(request), std::move(completion),
                       std::chrono::milliseconds(timeoutMs_.load()),
                       std::chrono::milliseconds(deadlineMs_.load()), resolveForTesting_});
  // A worker that is busy (perhaps blocked in a completion) is never waited
  // for: each queued request beyond the idle workers gets a thread of its own.
  if (queue_.size() > idleWorkers_) {
    startWorker();
  } else {
    wake_.notify_one();
  }
}

void HttpSession::startWorker() {
  try {
    std::thread([this] { workerLoop(); }).detach();
    ++workers_;
  } catch (const std::system_error&) {
    // No thread to spare now: the request stays queued for the next worker
    // that frees up or is started.
  }
}

void HttpSession::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    const bool hasWork =
        wake_.wait_for(lock, kIdleWorkerLifetime, [this] { return !queue_.empty(); });
    --idleWorkers_;
    if (!hasWork) {
      --workers_;
      return;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    HttpResponse response;
    try {
      const auto wholeDeadline = std::max(job.deadline, std::chrono::milliseconds(1));
      response = perform(job.request, {job.timeout, std::chrono::steady_clock::now() + wholeDeadline,
                                       wholeDeadline, &job.resolve});
    } catch (const std::exception& error) {
      response = transportError(error.what());
    } catch (...) {
      response = transportError("The request failed");
    }
    if (job.completion) {
      try {
        job.completion(response);
      } catch (...) {
        // The completion's own failure must not end the process.
      }
    }
    job = Job{};  // the request and completion are released off the lock
    lock.lock();
  }
}

}  // namespace vantorix::platform
