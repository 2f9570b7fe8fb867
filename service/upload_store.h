#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "atomic_file_writer.h"

namespace vantorix::service {

// The received event files: one file per play-test and stream under the
// upload folder, each replaced whole by every upload, an append included.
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
  // A writer for an append after byte `offset`: its file begins as a copy of
  // the stream's, when that holds exactly `offset` bytes; otherwise null.
  // Throws std::runtime_error as `begin` does, and
  // when the stream's file cannot be read; std::invalid_argument for an
  // invalid id or stream.
  std::unique_ptr<AtomicFileWriter> beginAppend(std::string_view playtest, std::string_view stream,
                                                std::uint64_t offset);
  // What the stream's file holds in bytes: 0 before its first upload or for
  // an invalid id or stream.
  std::uint64_t storedSize(std::string_view playtest, std::string_view stream) const;

 private:
  // The stream's file, its folders made. Throws as `begin` does.
  std::optional<std::filesystem::path> preparedPath(std::string_view playtest,
                                                    std::string_view stream);

  std::filesystem::path _root;
};

}  // namespace vantorix::service
