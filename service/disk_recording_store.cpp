/*
 * Keeps each recording as a file at the path the upload store gives for its play-test and stream,
 * and hands out signed addresses for uploading it. The methods first turn those two names into a
 * path through `checkedPath`, which throws when the upload store gives none, and then work on the
 * file system directly. Nothing is cached and no lock is taken, so each call sees the files as
 * they are at that moment. `read` copies a whole file into memory, while `open` returns a reader
 * that keeps its own descriptor.
 */
#include "disk_recording_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorix::service {
namespace {

std::filesystem::path checkedPath(const UploadStore& uploads, std::string_view playtest,
                                  std::string_view stream) {
  auto path = uploads.pathFor(playtest, stream);
  if (!path) {
    throw std::invalid_argument("invalid play-test or stream");
  }
  return *path;
}

// Owns the descriptor from construction until it is destroyed. The size is the one measured at
// opening and is not refreshed.
class OpenFileReader : public RecordingReader {
 public:
  OpenFileReader(int fd, std::uint64_t size, std::string path)
      : _fd(fd), _size(size), _path(std::move(path)) {}
  ~OpenFileReader() override { ::close(_fd); }
  std::uint64_t size() const override { return _size; }
  // Loops because `pread` may return less than asked for. With a size of 10, a read of 4 at offset
  // 8 gives 2 and one at offset 10 gives 0. The offset travels with each call, so reads may come
  // in any order.
  std::size_t read(std::uint64_t offset, char* data, std::size_t length) override {
    std::size_t done = 0;
    while (done < length && offset + done < _size) {
      ssize_t got = ::pread(_fd, data + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::runtime_error("cannot read " + _path);
      // The file ended before the size measured at opening; without this the loop would not
      // finish.
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int _fd;
  std::uint64_t _size;
  std::string _path;
};

}  // namespace

// Both references are kept, not copied, so the upload store and the signer must outlive this
// object.
DiskRecordingStore::DiskRecordingStore(const UploadStore& uploads, const UploadSigner& signer,
                                       std::string baseUrl)
    : _uploads(uploads), _signer(signer), _baseUrl(std::move(baseUrl)) {}

std::string DiskRecordingStore::uploadUrl(std::string_view playtest, std::string_view stream,
                                          std::int64_t now, std::int64_t lifetimeSeconds) const {
  // Called only for its exception, so no address is signed for names without a path.
  checkedPath(_uploads, playtest, stream);
  std::string path = "/u/" + std::string(playtest) + "/" + std::string(stream);
  return _signer.signedUploadUrl(_baseUrl, path, now + lifetimeSeconds);
}

std::string DiskRecordingStore::location(std::string_view playtest,
                                         std::string_view stream) const {
  return checkedPath(_uploads, playtest, stream).string();
}

std::optional<std::string> DiskRecordingStore::read(std::string_view playtest,
                                                    std::string_view stream) const {
  auto path = checkedPath(_uploads, playtest, stream);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code error;
    // Only a file known to be absent gives nothing; one that exists but cannot be opened, or whose
    // state is unknown, throws below.
    if (!std::filesystem::exists(path, error) && !error) {
      return std::nullopt;
    }
    throw std::runtime_error("cannot read " + path.string());
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::move(bytes).str();
}

std::unique_ptr<RecordingReader> DiskRecordingStore::open(std::string_view playtest,
                                                          std::string_view stream) const {
  auto path = checkedPath(_uploads, playtest, stream);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    throw std::runtime_error("cannot read " + path.string());
  }
  struct stat status {};
  // Asks the descriptor, not the path, so the size belongs to the very file opened. A directory
  // also opens read-only and is refused here.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::make_unique<OpenFileReader>(fd, static_cast<std::uint64_t>(status.st_size),
                                          path.string());
}

std::optional<std::int64_t> DiskRecordingStore::lastUploadAt(std::string_view playtest,
                                                             std::string_view stream) const {
  auto path = checkedPath(_uploads, playtest, stream);
  struct stat status {};
  // Any failed `stat` counts as no upload here, whereas `version` throws unless the file is
  // missing.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(status.st_mtime);
}

std::optional<RecordingStore::Version> DiskRecordingStore::version(std::string_view playtest,
                                                                   std::string_view stream) const {
  auto path = checkedPath(_uploads, playtest, stream);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot read " + path.string());
  }
  // The cast comes first so the product is computed in 64 bits. 512 bytes modified at 1700000000 s
  // and 5 ns give "512-1700000000000000005".
  const auto nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                           status.st_mtim.tv_nsec;
  return Version{std::to_string(status.st_size) + "-" + std::to_string(nanoseconds),
                 static_cast<std::int64_t>(status.st_mtime)};
}

void DiskRecordingStore::remove(std::string_view playtest, std::string_view stream) const {
  auto path = checkedPath(_uploads, playtest, stream);
  std::error_code error;
  // A file already gone sets no error, so removing twice succeeds. The folder's removal below
  // ignores its error, as a folder still holding another stream stays.
  std::filesystem::remove(path, error);
  if (error) {
    throw std::runtime_error("cannot remove " + path.string() + ": " + error.message());
  }
  // The play-test's folder goes with its last file.
  std::filesystem::remove(path.parent_path(), error);
}

}  // namespace vantorix::service
