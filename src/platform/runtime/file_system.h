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

// The app's documents directory and the few file operations the kit needs.
// Failures are values (false, absent), never exceptions.
class FileSystem {
 public:
  // The directory set in code, else VANTORIX_DOCUMENTS_DIR when set, else
  // $XDG_DATA_HOME/vantorix/Documents, else ~/.local/share/vantorix/Documents.
  // Worked out at the first call after start and after each
  // setDocumentsDirectory (the environment is read then), and created when
  // missing. Empty when the host chose none and the default cannot be had
  // (neither variable set, or the folder cannot be made): the log says so
  // once for each setting, and nothing is written anywhere else.
  static std::string documentsDirectory();
  // Changes with every setDocumentsDirectory, so that a caller can keep a
  // path made from the directory and check it with one atomic load.
  static std::uint64_t documentsDirectoryVersion();
  // Absent or empty: back to the environment, read again. Any thread.
  static void setDocumentsDirectory(std::optional<std::string> directory);
  // The documents directory and `name` joined by "/"; empty when there is no
  // documents directory.
  static std::string documentPath(std::string_view name);

  // Creates (or replaces) the file with these contents. A link at the path is
  // not followed: the documents directory may hold what others put there.
  static bool createFile(const std::string& path, std::string_view contents);
  // Appends to an existing file with a single write; false when the file
  // cannot be opened for writing (it is never created here, nor reached
  // through a link) or the write fails.
  // A write that fails part-way is undone: the file keeps its old length. The
  // caller keeps other writers of the file out meanwhile.
  static bool append(const std::string& path, std::string_view bytes);
  static std::optional<std::string> read(const std::string& path);
  // Opens a regular file for reading without following a link (nor waiting
  // on a pipe), so that what is read is the file of that name and nothing it
  // points at; absent for anything else.
  static std::shared_ptr<std::FILE> openRegularFile(const std::string& path);
  // Reads a regular file that this user owns and alone may read and write
  // (mode 0600), without following a link; absent when it is anything else or
  // longer than `limit` bytes.
  static std::optional<std::string> readPrivateFile(const std::string& path, std::size_t limit);
  // Replaces the file's contents at once, readable by the owner alone (0600):
  // a reader, or the next run after a crash, finds the old contents or the
  // new, never a mix. Written beside it first, then renamed over it.
  static bool replacePrivateFile(const std::string& path, std::string_view contents);
  // The names of the files in a directory; empty when it cannot be read.
  static std::vector<std::string> fileNames(const std::string& directory);
  static std::optional<std::uint64_t> size(const std::string& path);
};

}  // namespace vantorix::platform
