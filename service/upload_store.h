#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "atomic_file_writer.h"

namespace vantorix::service {

// The received event files: one file per play-test and stream under the
// upload folder, each replaced whole by every upload.
class UploadStore {
 public:
  explicit UploadStore(std::filesystem::path root);

  // A play-test id: 1 to 64 characters of [0-9A-Za-z]. Streams: "game", "input".
  static bool isValidPlaytestId(std::string_view id);
  static bool isValidStream(std::string_view stream);

  // The file of a stream, or nothing for an invalid id or stream; paths are
  // only ever built from values that passed these checks.
  std::optional<std::filesystem::path> pathFor(std::string_view playtest,
                                               std::string_view stream) const;
  // A writer that replaces the stream's file on commit, or null for an invalid
  // id or stream. Throws std::runtime_error when the folder cannot be made.
  std::unique_ptr<AtomicFileWriter> begin(std::string_view playtest, std::string_view stream);

 private:
  std::filesystem::path _root;
};

}  // namespace vantorix::service
