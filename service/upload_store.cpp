#include "upload_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vantorix::service {

UploadStore::UploadStore(std::filesystem::path root) : _root(std::move(root)) {}

bool UploadStore::isValidPlaytestId(std::string_view id) {
  // Without dots and slashes an id cannot climb out of the root: "ab1" with "game" gives ab1/game
  // beneath it.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

bool UploadStore::isValidStream(std::string_view stream) {
  return stream == "game" || stream == "input";
}

std::optional<std::filesystem::path> UploadStore::pathFor(std::string_view playtest,
                                                          std::string_view stream) const {
  if (!isValidPlaytestId(playtest) || !isValidStream(stream)) {
    return std::nullopt;
  }
  return _root / std::string(playtest) / std::string(stream);
}

std::optional<std::filesystem::path> UploadStore::preparedPath(std::string_view playtest,
                                                               std::string_view stream) {
  auto path = pathFor(playtest, stream);
  if (path) {
    for (const auto& dir : {_root, path->parent_path()}) {
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + dir.string());
      }
    }
  }
  return path;
}

std::unique_ptr<AtomicFileWriter> UploadStore::begin(std::string_view playtest,
                                                     std::string_view stream) {
  auto path = preparedPath(playtest, stream);
  return path ? std::make_unique<AtomicFileWriter>(*path) : nullptr;
}

std::unique_ptr<AtomicFileWriter> UploadStore::beginAppend(std::string_view playtest,
                                                           std::string_view stream,
                                                           std::uint64_t offset) {
  auto path = preparedPath(playtest, stream);
  if (!path) {
    throw std::invalid_argument("invalid play-test or stream");
  }
  return AtomicFileWriter::continuing(*path, offset);
}

std::uint64_t UploadStore::storedSize(std::string_view playtest, std::string_view stream) const {
  auto path = pathFor(playtest, stream);
  struct stat status {};
  if (!path || ::stat(path->c_str(), &status) != 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace vantorix::service
