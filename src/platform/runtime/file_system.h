#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix::platform {

// The few file operations the kit needs.
// Failures are values (false, absent), never exceptions.
//
// The operations are virtual so that a test can hand in a file system of its
// own, for faults a real disk does not give on demand (a write that fails
// part-way, a full disk). Which one is in force, and where the documents
// directory is, a platform's Documents says.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates (or replaces) the file with these contents. A link at the path is
  // not followed: the documents directory may hold what others put there.
  virtual bool createFile(const std::string& path, std::string_view contents);
  // Appends to an existing file with a single write; false when the file
  // cannot be opened for writing (it is never created here, nor reached
  // through a link) or the write fails.
  // A write that fails part-way is undone: the file keeps its old length. The
  // caller keeps other writers of the file out meanwhile.
  virtual bool append(const std::string& path, std::string_view bytes);
  // The same in three steps, so that a caller can open and close the file
  // outside its own lock and hold that only around the write: a descriptor
  // for appending to an existing file (-1 when it cannot be opened; one that
  // is not a regular file may open, but refuses the write), the single
  // write, undone when it fails part-way, and the close.
  virtual int openForAppend(const std::string& path);
  virtual bool appendTo(int fd, std::string_view bytes);
  virtual bool close(int fd);
  virtual std::optional<std::string> read(const std::string& path);
  // Opens a regular file for reading without following a link (nor waiting
  // on a pipe), so that what is read is the file of that name and nothing it
  // points at; absent for anything else.
  virtual std::shared_ptr<std::FILE> openRegularFile(const std::string& path);
  // Reads a regular file that this user owns and alone may read and write
  // (mode 0600), without following a link; absent when it is anything else or
  // longer than `limit` bytes.
  virtual std::optional<std::string> readPrivateFile(const std::string& path, std::size_t limit);
  // Replaces the file's contents at once, readable by the owner alone (0600):
  // a reader, or the next run after a crash, finds the old contents or the
  // new, never a mix. Written beside it first, then renamed over it.
  virtual bool replacePrivateFile(const std::string& path, std::string_view contents);
  // The names of the files in a directory; empty when it cannot be read.
  virtual std::vector<std::string> fileNames(const std::string& directory);
  virtual std::optional<std::uint64_t> size(const std::string& path);

 protected:
  // One write of the operations that write, all to files opened for
  // appending: the bytes taken, or -1 with errno set. A test's file system
  // makes it fail.
  virtual long writeSome(int fd, const char* data, std::size_t size);

 private:
  // Writes all of `bytes`, counting in `written` what was taken.
  bool writeAll(int fd, std::string_view bytes, std::size_t& written);
  bool writeAll(int fd, std::string_view bytes);
};

}  // namespace vantorix::platform
