#include "atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorix::service {

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : _target(std::move(target)) {
  // The same folder keeps the rename within one filesystem, as rename requires.
  std::string pattern = _target.string() + ".XXXXXX";
  _fd = ::mkstemp(pattern.data());
  if (_fd < 0) {
    throw std::runtime_error("cannot create a file next to " + _target.string() + ": " +
                             std::strerror(errno));
  }
  _temp = pattern;
}

namespace {

// Held around a commit's check and rename. A few locks shared by hash are
// enough: each is held only for a stat and a rename.
std::mutex& commitLock(const std::filesystem::path& target) {
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(target.string()) % locks.size()];
}

// Copies the first `size` bytes of `from` to `to` at its current offset, in
// the kernel where it can, else through a buffer.
bool copyStart(int from, int to, std::uint64_t size) {
  off_t in = 0;
  while (size > 0) {
    ssize_t copied = ::copy_file_range(from, &in, to, nullptr, size, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    size -= static_cast<std::uint64_t>(copied);
  }
  std::vector<char> buffer(size > 0 ? 256 * 1024 : 0);
  while (size > 0) {
    ssize_t got = ::pread(from, buffer.data(), std::min<std::uint64_t>(size, buffer.size()), in);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
    in += got;
    size -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// NAME.XXXXXX, as mkstemp fills the pattern in the constructor.
bool isTemporaryName(const std::string& name) {
  // "abc.x1Y2z3" passes: dot 3, size 10, 10 - 3 - 1 = 6.
  auto dot = name.find('.');
  return dot != std::string::npos && dot > 0 && name.size() - dot - 1 == 6 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

std::unique_ptr<AtomicFileWriter> AtomicFileWriter::continuing(std::filesystem::path target,
                                                              std::uint64_t size) {
  int base = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (base < 0 && errno != ENOENT) {
    throw std::runtime_error("cannot read " + target.string() + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (base >= 0 && (::fstat(base, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(base);
    throw std::runtime_error("cannot read " + target.string());
  }
  if (static_cast<std::uint64_t>(status.st_size) != size) {
    if (base >= 0) ::close(base);
    return nullptr;
  }
  std::unique_ptr<AtomicFileWriter> writer;
  try {
    writer = std::make_unique<AtomicFileWriter>(std::move(target));
  } catch (...) {
    if (base >= 0) ::close(base);
    throw;
  }
  writer->_continues = true;
  writer->_baseFd = base;
  writer->_baseDevice = status.st_dev;
  writer->_baseInode = status.st_ino;
  if (base >= 0 && !copyStart(base, writer->_fd, size)) {
    throw std::runtime_error("cannot copy " + writer->_target.string());
  }
  return writer;
}

// Run this only while no writer is active below the folder, or its commit finds nothing to rename.
std::size_t AtomicFileWriter::removeLeftovers(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error) && isTemporaryName(it->path().filename().string()) &&
        std::filesystem::remove(it->path(), error)) {
      ++removed;
    }
  }
  return removed;
}

AtomicFileWriter::~AtomicFileWriter() {
  if (_fd >= 0) {
    ::close(_fd);
  }
  if (_baseFd >= 0) {
    ::close(_baseFd);
  }
  if (!_temp.empty()) {
    ::unlink(_temp.c_str());
  }
}

bool AtomicFileWriter::write(const char* data, std::size_t size) {
  while (_ok && size > 0) {
    ssize_t written = ::write(_fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      _ok = false;
      break;
    }
    // A write may take fewer bytes than asked, so the loop continues with the rest.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return _ok;
}

bool AtomicFileWriter::targetUnchanged() const {
  struct stat status {};
  if (::stat(_target.c_str(), &status) != 0) {
    return _baseFd < 0 && errno == ENOENT;
  }
  return _baseFd >= 0 && status.st_dev == _baseDevice && status.st_ino == _baseInode;
}

AtomicFileWriter::Commit AtomicFileWriter::commit() {
  if (!_ok || _fd < 0) {
    return Commit::Failed;
  }
  _ok = ::fsync(_fd) == 0;
  _ok = ::close(_fd) == 0 && _ok;
  _fd = -1;
  if (!_ok) {
    return Commit::Failed;
  }
  {
    std::lock_guard lock(commitLock(_target));
    if (_continues && !targetUnchanged()) {
      _ok = false;
      return Commit::Overtaken;
    }
    if (::rename(_temp.c_str(), _target.c_str()) != 0) {
      _ok = false;
      return Commit::Failed;
    }
  }
  _temp.clear();
  // The rename itself lasts only once the folder is on disk too.
  int dir = ::open(_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Commit::Done;
}

}  // namespace vantorix::service
