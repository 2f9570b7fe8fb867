/*
 * Keeps recordings as objects in an S3-compatible bucket and talks to it through presigned URLs
 * over libcurl. The constructor validates the settings, and objectPath turns a play-test and a
 * stream into the object's path, which each signed address is built from. Requests pass through
 * fetch, which retries a busy store, and fetchOnce, which makes one transfer and returns status,
 * headers and body as an Answer for the caller to judge. Large files go through open, which takes
 * size and ETag from a HEAD and then fetches ranges on demand. Failures are thrown as exceptions,
 * while an object that is not there gives an empty result.
 */
#include "s3_recording_store.h"

#include <curl/curl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "upload_store.h"

namespace vantorix::service {
namespace {

// A GET of the service's own lasts at most this long, so its address need not
// live longer.
constexpr std::int64_t kDownloadLifetimeSeconds = 300;

// What one ranged GET of a recording fetches: the most a reader holds.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// The allowed characters need no escaping in a URL path and include no slash, so the bucket stays
// exactly one segment of the object path.
bool isBucketName(std::string_view name) {
  return name.size() >= 3 && name.size() <= 63 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
         }) &&
         name.front() != '-' && name.front() != '.' && name.back() != '-' && name.back() != '.';
}

// The region becomes part of the SigV4 credential scope, whose fields are separated by slashes, so
// a slash or other special character must not get in.
bool isRegion(std::string_view region) {
  return !region.empty() && region.size() <= 64 &&
         std::all_of(region.begin(), region.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

bool isPrefix(std::string_view prefix) {
  // No control bytes, no empty segment, no "." or ".." segment: the key stays
  // the same after any store or proxy normalises it as a path.
  if (prefix.empty()) return true;
  // The loop below relies on the trailing slash checked here: find always hits one, so end is
  // never npos.
  if (prefix.front() == '/' || prefix.back() != '/' || prefix.size() > 512) return false;
  // Walks the segments between slashes. For "a/b/" it sees "a" at 0 and "b" at 2, then start
  // becomes 4, the length, and the loop ends. For "a//" the second segment is empty and the prefix
  // is refused.
  std::size_t start = 0;
  while (start < prefix.size()) {
    const auto end = prefix.find('/', start);
    const auto segment = prefix.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative,
  // count as below 0x20 and be refused.
  return std::none_of(prefix.begin(), prefix.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Both names become segments of an object key, so they are held to the same rules as in the upload
// store before any path is built from them.
void requireValid(std::string_view playtest, std::string_view stream) {
  if (!UploadStore::isValidPlaytestId(playtest) || !UploadStore::isValidStream(stream)) {
    throw std::invalid_argument("invalid play-test or stream");
  }
}

// Wall-clock time rather than a steady clock, because the store compares the signing time and
// lifetime with its own clock.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The sink handed to libcurl for a response body: the string to fill, borrowed from the Answer,
// and the most bytes it may hold.
struct BoundedBody {
  std::string* body;
  std::size_t max;
};

// Taking less than offered ends the transfer with an error.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* sink) {
  auto* bounded = static_cast<BoundedBody*>(sink);
  // The subtraction cannot wrap, since body never grows beyond max. A chunk that exactly fills the
  // remaining room is still accepted.
  if (size * count > bounded->max - bounded->body->size()) return 0;
  bounded->body->append(data, size * count);
  return size * count;
}

// Keeps the value of an ETag header line.
std::size_t keepEtag(char* data, std::size_t size, std::size_t count, void* etag) {
  std::string_view line(data, size * count);
  // Header names are case-insensitive and the line is not null-terminated, so the length is
  // checked before five characters are compared.
  if (line.size() > 5 && strncasecmp(line.data(), "etag:", 5) == 0) {
    line.remove_prefix(5);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Only the line ending and spaces go; the quotes around the ETag stay, so the value can be
    // sent back unchanged in If-Match.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    *static_cast<std::string*>(etag) = std::string(line);
  }
  // Claims the whole line even when it is some other header, because a smaller count would make
  // libcurl abort the transfer.
  return size * count;
}

}  // namespace

S3RecordingStore::S3RecordingStore(S3Location location, SigV4Credentials credentials)
    : _location(std::move(location)),
      _signer(std::move(credentials), _location.region) {
  // Object paths begin with a slash, so one left on the endpoint would double it in the address.
  while (!_location.endpoint.empty() && _location.endpoint.back() == '/') {
    _location.endpoint.pop_back();
  }
  if (SigV4Signer::hostHeaderOf(_location.endpoint).empty()) {
    throw std::invalid_argument("invalid object store endpoint (http:// or https://, a host, "
                                "an optional port): " + _location.endpoint);
  }
  if (!isRegion(_location.region)) {
    throw std::invalid_argument("invalid object store region: " + _location.region);
  }
  if (!isBucketName(_location.bucket)) {
    throw std::invalid_argument("invalid bucket name (3 to 63 of a-z, 0-9, \"-\", \".\"): " +
                                _location.bucket);
  }
  // Has to come before isPrefix, which demands the trailing slash: "a/b" is completed to "a/b/"
  // and accepted. An empty prefix stays empty and puts the objects directly under the bucket.
  if (!_location.prefix.empty() && _location.prefix.back() != '/') {
    _location.prefix.push_back('/');
  }
  if (!isPrefix(_location.prefix)) {
    throw std::invalid_argument("invalid key prefix: " + _location.prefix);
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

SigV4Credentials S3RecordingStore::readCredentialsFile(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    throw std::runtime_error("cannot read the object store credentials " + file.string());
  }
  // Any permission bit for group or others is refused, execute included, so mode 0640 fails and
  // 0600 or 0400 passes.
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw std::runtime_error("the object store credentials " + file.string() +
                             " must be readable by their owner only (chmod 600)");
  }
  std::ifstream in(file);
  if (!in) {
    throw std::runtime_error("cannot read the object store credentials " + file.string());
  }
  SigV4Credentials credentials;
  std::string line;
  // Lines starting with neither key are skipped, and if a key occurs twice the last one wins. A
  // carriage return is dropped first, since in a file with Windows line endings it would become
  // part of the secret.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("access_key=", 0) == 0) {
      credentials.accessKey = line.substr(11);
    } else if (line.rfind("secret_key=", 0) == 0) {
      credentials.secretKey = line.substr(11);
    }
  }
  if (credentials.accessKey.empty() || credentials.secretKey.empty()) {
    throw std::runtime_error("the object store credentials " + file.string() +
                             " need an access_key= and a secret_key= line");
  }
  return credentials;
}

// Path-style address: bucket "rec", prefix "a/", play-test P and stream S give "/rec/a/P/S".
// Throws std::invalid_argument for invalid names, and so do the methods that build on it.
std::string S3RecordingStore::objectPath(std::string_view playtest, std::string_view stream) const {
  requireValid(playtest, stream);
  return "/" + _location.bucket + "/" + _location.prefix + std::string(playtest) + "/" +
         std::string(stream);
}

// Unlike the other presigned requests here, this one also gives the signer a Content-Type header
// for the upload.
std::string S3RecordingStore::uploadUrl(std::string_view playtest, std::string_view stream,
                                        std::int64_t now, std::int64_t lifetimeSeconds) const {
  return _signer.presign("PUT", _location.endpoint, objectPath(playtest, stream),
                         {{"Content-Type", kContentType}}, now, lifetimeSeconds);
}

std::string S3RecordingStore::downloadUrl(std::string_view playtest, std::string_view stream,
                                          std::int64_t now, std::int64_t lifetimeSeconds) const {
  return _signer.presign("GET", _location.endpoint, objectPath(playtest, stream), {}, now,
                         lifetimeSeconds);
}

std::string S3RecordingStore::location(std::string_view playtest, std::string_view stream) const {
  return "s3:/" + objectPath(playtest, stream);
}

// One presigned request to the store, asked again when the store says it is
// busy (503), as object stores expect: after one second, then two.
S3RecordingStore::Answer S3RecordingStore::fetch(const std::string& url, const char* method,
                                                 const std::vector<std::string>& headers,
                                                 std::size_t maxBody) const {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    Answer answer = fetchOnce(url, method, headers, maxBody);
    // The last answer is returned even if it is still 503, and callers turn it into an error by
    // its status. Each attempt starts with a new Answer, so no partial body carries over.
    // Transport errors thrown by fetchOnce are not retried.
    if (answer.status != 503 || attempt == kAttempts) return answer;
    std::this_thread::sleep_for(std::chrono::seconds(attempt));
  }
}

// The address is never part of an error: its query is a credential for a while.
S3RecordingStore::Answer S3RecordingStore::fetchOnce(const std::string& url, const char* method,
                                                     const std::vector<std::string>& headers,
                                                     std::size_t maxBody) const {
  const bool headOnly = std::string_view(method) == "HEAD";
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    throw std::runtime_error("cannot start a request to the object store");
  }
  Answer answer;
  BoundedBody sink{&answer.body, maxBody};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(nullptr,
                                                                         curl_slist_free_all);
  for (const auto& header : headers) {
    // A failed append returns null and leaves the old list intact, still owned by headerList. On
    // success the result may be the same head pointer, so it is released before the reset, which
    // would otherwise free the list just extended.
    curl_slist* grown = curl_slist_append(headerList.get(), header.c_str());
    if (!grown) throw std::runtime_error("cannot start a request to the object store");
    headerList.release();
    headerList.reset(grown);
  }
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  // Gives up on a store that stops sending, however large the object.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above: less than one byte per second for 30 seconds ends the transfer.
  // There is no total time limit, so a slow but steady download can finish.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, keepEtag);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.etag);
  if (headOnly) {
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    // Asks libcurl to parse Last-Modified, which is read back below as CURLINFO_FILETIME_T.
    curl_easy_setopt(curl.get(), CURLOPT_FILETIME, 1L);
  } else if (std::string_view(method) == "DELETE") {
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  const CURLcode result = curl_easy_perform(curl.get());
  // Only transport failures and a body over the limit end up here. HTTP statuses such as 404 or
  // 503 count as completed transfers and go back in the Answer.
  if (result != CURLE_OK) {
    throw std::runtime_error("cannot reach the object store at " + _location.endpoint + ": " +
                             curl_easy_strerror(result));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  // libcurl reports -1 when the length or the file time is unknown; the Answer's field then keeps
  // its default.
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length > 0) {
    answer.contentLength = static_cast<std::uint64_t>(length);
  }
  curl_off_t fileTime = -1;
  if (headOnly && curl_easy_getinfo(curl.get(), CURLINFO_FILETIME_T, &fileTime) == CURLE_OK &&
      fileTime >= 0) {
    answer.lastModified = static_cast<std::int64_t>(fileTime);
  }
  return answer;
}

std::optional<std::string> S3RecordingStore::read(std::string_view playtest,
                                                  std::string_view stream) const {
  Answer answer =
      fetch(downloadUrl(playtest, stream, nowSeconds(), kDownloadLifetimeSeconds), "GET");
  // Only a missing object means nothing has arrived; a missing bucket is an error.
  if (answer.status == 404 && answer.body.find("<Code>NoSuchKey</Code>") != std::string::npos) {
    return std::nullopt;
  }
  if (answer.status != 200) {
    throw std::runtime_error("the object store answered " + std::to_string(answer.status) +
                             " for " + location(playtest, stream));
  }
  // The explicit move is needed: a member of a local is not moved on return by itself, and the
  // whole recording would be copied.
  return std::move(answer.body);
}

// Reads a recording through one cached piece, so small sequential reads cost one request per
// piece. It borrows the store, which must outlive it, and read changes the cache without a lock,
// so one reader must not be shared between threads.
class S3RecordingStore::PieceReader : public RecordingReader {
 public:
  PieceReader(const S3RecordingStore& store, std::string playtest, std::string stream,
              std::uint64_t size, std::string etag)
      : _store(store),
        _playtest(std::move(playtest)),
        _stream(std::move(stream)),
        _size(size),
        _etag(std::move(etag)) {}

  std::uint64_t size() const override { return _size; }

  std::size_t read(std::uint64_t offset, char* data, std::size_t length) override {
    std::size_t done = 0;
    // Stops at the end of the file, so the result may be shorter than length, and is 0 at or past
    // the end. An empty file never leads to a range request.
    while (done < length && offset + done < _size) {
      const std::uint64_t at = offset + done;
      // The cached piece is empty at first, so the first read always fetches.
      if (at < _pieceStart || at >= _pieceStart + _piece.size()) {
        // Clearing first also covers a failed fetch: if piece throws, the cache is empty and the
        // next read fetches again instead of using old bytes under a new start.
        _piece = std::string();  // never two pieces at once
        // Pieces start at multiples of 1 MiB and the last is cut to the file's end. With size
        // 2,500,000 and at 2,200,000, the piece starts at 2,097,152 and has 402,848 bytes; from is
        // then 102,848.
        _pieceStart = at - at % kPieceBytes;
        _piece = _store.piece(_playtest, _stream, _etag, _pieceStart,
                              static_cast<std::size_t>(std::min<std::uint64_t>(
                                  kPieceBytes, _size - _pieceStart)));
      }
      const std::size_t from = static_cast<std::size_t>(at - _pieceStart);
      // Always at least 1, because piece returns exactly the length asked for or throws, so the
      // loop moves on. A read across a boundary takes the rest of this piece and continues with
      // the next.
      const std::size_t count = std::min(length - done, _piece.size() - from);
      std::memcpy(data + done, _piece.data() + from, count);
      done += count;
    }
    return done;
  }

 private:
  const S3RecordingStore& _store;
  const std::string _playtest;
  const std::string _stream;
  const std::uint64_t _size;
  const std::string _etag;
  std::uint64_t _pieceStart = 0;
  std::string _piece;
};

std::unique_ptr<RecordingReader> S3RecordingStore::open(std::string_view playtest,
                                                        std::string_view stream) const {
  // Size and ETag come from the same answer, so they describe the same version of the object. No
  // content is fetched until the first read.
  const Answer answer = head(playtest, stream);
  if (answer.status == 404) {
    return nullptr;
  }
  return std::make_unique<PieceReader>(*this, std::string(playtest), std::string(stream),
                                       answer.contentLength, answer.etag);
}

// Pinned to the opened version by its ETag: a file replaced or removed
// half-way through is an error, never a mix of two uploads.
std::string S3RecordingStore::piece(std::string_view playtest, std::string_view stream,
                                    const std::string& etag, std::uint64_t offset,
                                    std::size_t length) const {
  // Both ends of an HTTP range are inclusive, hence the minus one: offset 1,048,576 and length
  // 1,048,576 ask for bytes 1048576-2097151. The length must be at least 1.
  std::vector<std::string> headers{"Range: bytes=" + std::to_string(offset) + "-" +
                                   std::to_string(offset + length - 1)};
  if (!etag.empty()) headers.push_back("If-Match: " + etag);
  // Signed anew for each piece, so a long read may outlast the lifetime of a single address.
  // Passing length as the body limit cuts off a store that ignores the range and sends the whole
  // object.
  Answer answer = fetch(downloadUrl(playtest, stream, nowSeconds(), kDownloadLifetimeSeconds),
                        "GET", headers, length);
  if (answer.status == 412 || answer.status == 404) {
    throw std::runtime_error(location(playtest, stream) + " changed while it was read");
  }
  // Only 206 confirms that the range was honoured, and PieceReader depends on the exact size for
  // its offsets.
  if (answer.status != 206 || answer.body.size() != length) {
    throw std::runtime_error("the object store answered " + std::to_string(answer.status) +
                             " to a part of " + location(playtest, stream));
  }
  return std::move(answer.body);
}

std::optional<std::int64_t> S3RecordingStore::lastUploadAt(std::string_view playtest,
                                                           std::string_view stream) const {
  const Answer answer = head(playtest, stream);
  if (answer.status == 404) {
    return std::nullopt;
  }
  return answer.lastModified;
}

std::optional<RecordingStore::Version> S3RecordingStore::version(std::string_view playtest,
                                                                 std::string_view stream) const {
  const Answer answer = head(playtest, stream);
  if (answer.status == 404) {
    return std::nullopt;
  }
  // Both values come from one HEAD, so they belong to the same upload.
  return Version{answer.etag, answer.lastModified};
}

// A presigned HEAD of the object: 200 or 404, anything else is an error.
S3RecordingStore::Answer S3RecordingStore::head(std::string_view playtest,
                                                std::string_view stream) const {
  const std::string url = _signer.presign("HEAD", _location.endpoint, objectPath(playtest, stream),
                                          {}, nowSeconds(), kDownloadLifetimeSeconds);
  Answer answer = fetch(url, "HEAD");
  // A 404 is passed on for the callers to turn into their own empty result; a 503 that outlasted
  // the retries throws here.
  if (answer.status != 200 && answer.status != 404) {
    throw std::runtime_error("the object store answered " + std::to_string(answer.status) +
                             " for " + location(playtest, stream));
  }
  return answer;
}

void S3RecordingStore::remove(std::string_view playtest, std::string_view stream) const {
  const std::string url = _signer.presign("DELETE", _location.endpoint,
                                          objectPath(playtest, stream), {}, nowSeconds(),
                                          kDownloadLifetimeSeconds);
  const Answer answer = fetch(url, "DELETE");
  // A missing object is as good as a removed one.
  if (answer.status != 204 && answer.status != 200 && answer.status != 404) {
    throw std::runtime_error("the object store answered " + std::to_string(answer.status) +
                             " to removing " + location(playtest, stream));
  }
}

}  // namespace vantorix::service
