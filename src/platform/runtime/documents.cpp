#include "platform/runtime/documents.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vantorix::platform {

namespace {

// The directory the host chose through the environment, if any.
std::optional<std::string> chosenInEnvironment() {
  if (const char* dir = std::getenv("VANTORIX_DOCUMENTS_DIR"); dir && *dir) return dir;
  return std::nullopt;
}

// The user's data folder; none where neither variable is set (a phone app),
// rather than the working directory, which such an app cannot write.
std::string defaultDirectory() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    return std::string(data) + "/vantorix/Documents";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.local/share/vantorix/Documents";
  }
  return {};
}

constexpr std::string_view kNoDocumentsDirectory =
    "SDK > No documents directory: events are not recorded until the host sets one with "
    "setDocumentsDirectory (C: the documents_directory option of vantorix_setup)";

}  // namespace

std::string Documents::directory() {
  bool reportMissing = false;
  {
    std::lock_guard lock(_mutex);
    if (!_resolved) {
      const auto chosen = _directory ? _directory : chosenInEnvironment();
      _chosen = chosen.has_value();
      _resolved = chosen ? *chosen : defaultDirectory();
      _created = false;
      _reportedMissing = false;
    }
    if (!_created && !_resolved->empty()) {
      std::error_code error;
      std::filesystem::create_directories(*_resolved, error);
      _created = !error;
    }
    // A directory the host chose is handed out even when it cannot be made,
    // so that the failed write names it; the default one only once it exists.
    if (_created || _chosen) return *_resolved;
    reportMissing = !std::exchange(_reportedMissing, true);
  }
  // Outside the lock: a log sink may ask for the directory itself.
  if (reportMissing) _log.write(kNoDocumentsDirectory);
  return {};
}

void Documents::setDirectory(std::optional<std::string> directory) {
  std::lock_guard lock(_mutex);
  _directory = directory && !directory->empty() ? std::move(directory) : std::nullopt;
  _resolved.reset();
  _version.fetch_add(1, std::memory_order_acq_rel);
}

std::string Documents::path(std::string_view name) {
  std::string dir = directory();
  if (dir.empty()) return {};
  return dir + "/" + std::string(name);
}

FileSystem* Documents::installForTesting(FileSystem* files) {
  FileSystem* previous = _files.exchange(files ? files : &_given, std::memory_order_acq_rel);
  return previous == &_given ? nullptr : previous;
}

}  // namespace vantorix::platform
