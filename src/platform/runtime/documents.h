#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"

namespace vantorix::platform {

// The app's documents directory and the file system its files go through.
// Any thread.
class Documents {
 public:
  // `files` and `log` outlive this.
  Documents(FileSystem& files, Log& log) : _given(files), _files(&files), _log(log) {}

  // The file system in force: the one given, unless a test has put another.
  FileSystem& files() const { return *_files.load(std::memory_order_acquire); }

  // The directory set in code, else VANTORIX_DOCUMENTS_DIR when set, else
  // $XDG_DATA_HOME/vantorix/Documents, else ~/.local/share/vantorix/Documents.
  // Worked out at the first call after start and after each setDirectory (the
  // environment is read then), and created when missing. Empty when the host
  // chose none and the default cannot be had (neither variable set, or the
  // folder cannot be made): the log says so once for each setting, and
  // nothing is written anywhere else.
  std::string directory();
  // Changes with every setDirectory, so that a caller can keep a path made
  // from the directory and check it with one atomic load.
  std::uint64_t version() const { return _version.load(std::memory_order_acquire); }
  // Absent or empty: back to the environment, read again.
  void setDirectory(std::optional<std::string> directory);
  // The directory and `name` joined by "/"; empty when there is no directory.
  std::string path(std::string_view name);

  // --- For tests ---
  // Puts `files` in force (null: the one given again) and returns the one it
  // replaces. The caller keeps it alive while it is in force.
  FileSystem* installForTesting(FileSystem* files);

 private:
  FileSystem& _given;
  std::atomic<FileSystem*> _files;
  Log& _log;

  std::mutex _mutex;
  std::optional<std::string> _directory;  // set in code
  std::optional<std::string> _resolved;   // worked out at first use after a change
  // Whether _resolved is the host's choice (in code or the environment)
  // rather than the user's data folder.
  bool _chosen = false;
  // Made once for each setting, not at every call (a system call per write);
  // tried again at each call until that succeeds.
  bool _created = false;
  // Whether the log has said, for this setting, that no directory could be had.
  bool _reportedMissing = false;
  std::atomic<std::uint64_t> _version{1};
};

}  // namespace vantorix::platform
