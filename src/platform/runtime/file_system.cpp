#include "platform/runtime/file_system.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace vantorix::platform {

long FileSystem::writeSome(int fd, const char* data, std::size_t size) {
#if defined(__linux__)
  // Every file written here is opened for appending, and Linux appends a
  // positional write to such a file whatever offset it names. What it adds:
  // a pipe or socket refuses it (ESPIPE) before taking a byte, so a write
  // reaches only a file, without a look at what was opened first (an
  // unprivileged user cannot make a device node).
  return ::pwrite(fd, data, size, 0);
#else
  return ::write(fd, data, size);
#endif
}

bool FileSystem::writeAll(int fd, std::string_view bytes, std::size_t& written) {
  while (!bytes.empty()) {
    const long n = writeSome(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileSystem::writeAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return writeAll(fd, bytes, written);
}


bool FileSystem::createFile(const std::string& path, std::string_view contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, contents);
  return ::close(fd) == 0 && ok;
}

bool FileSystem::replacePrivateFile(const std::string& path, std::string_view contents) {
  const std::string temporary = path + ".new";
  // Made afresh: whatever lies there (a crash's remains, or a link someone
  // put there to have another file overwritten) is removed, not written through.
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The mode is set whole, whatever the process's umask.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, contents);
  ok = ::close(fd) == 0 && ok;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::vector<std::string> FileSystem::fileNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
  }
  return names;
}

bool FileSystem::append(const std::string& path, std::string_view bytes) {
  const int fd = openForAppend(path);
  if (fd < 0) return false;
  const bool ok = appendTo(fd, bytes);
  return close(fd) && ok;
}

int FileSystem::openForAppend(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
#if !defined(__linux__)
  // Elsewhere the write does not tell a pipe from a file: look first.
  struct stat opened {};
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
    ::close(fd);
    return -1;
  }
#endif
  return fd;
}

bool FileSystem::appendTo(int fd, std::string_view bytes) {
  std::size_t written = 0;
  const bool ok = writeAll(fd, bytes, written);
  if (!ok && written > 0) {
    // A full disk may take part of the bytes: cut them off again, so that the
    // file ends where it did and what is written later stays readable.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= written) {
      (void)::ftruncate(fd, info.st_size - static_cast<off_t>(written));
    }
  }
  return ok;
}

bool FileSystem::close(int fd) { return ::close(fd) == 0; }

std::optional<std::string> FileSystem::read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

std::shared_ptr<std::FILE> FileSystem::openRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  std::FILE* file = nullptr;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (file = ::fdopen(fd, "rb")) == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<std::FILE>(file, [](std::FILE* opened) { std::fclose(opened); });
}

std::optional<std::string> FileSystem::readPrivateFile(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 07777) != 0600 || static_cast<std::uint64_t>(info.st_size) > limit) {
    ::close(fd);
    return std::nullopt;
  }
  std::string contents;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    // Also a file that has grown past the limit since it was looked at.
    if (n < 0 || contents.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return contents;
}

std::optional<std::uint64_t> FileSystem::size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace vantorix::platform
