/*
 * Replaces a file whole: bytes go to a temporary file beside the target, which commit syncs and
 * renames over it, so a reader opening the target gets the old content or the new. Callers write
 * as often as needed, then commit once. A failed write sticks in _ok and makes commit refuse; the
 * destructor removes whatever was not renamed.
 */
#include "atomic_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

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

// NAME.XXXXXX, as mkstemp fills the pattern in the constructor.
bool isTemporaryName(const std::string& name) {
  // "abc.x1Y2z3" passes: dot 3, size 10, 10 - 3 - 1 = 6.
  auto dot = name.find('.');
  return dot != std::string::npos && dot > 0 && name.size() - dot - 1 == 6 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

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

bool AtomicFileWriter::commit() {
  if (!_ok || _fd < 0) {
    return false;
  }
  _ok = ::fsync(_fd) == 0;
  // close comes first in the expression so the descriptor is released even after a failed fsync.
  _ok = ::close(_fd) == 0 && _ok;
  _fd = -1;
  if (!_ok || ::rename(_temp.c_str(), _target.c_str()) != 0) {
    _ok = false;
    return false;
  }
  // An empty name tells the destructor there is nothing to unlink.
  _temp.clear();
  // The rename itself lasts only once the folder is on disk too.
  int dir = ::open(_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace vantorix::service
