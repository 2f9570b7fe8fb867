#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix::service {

// Where a play-test's two recordings ("game" and "input") are kept: the
// addresses the kit uploads them to, and reading them back. The service's own
// disk and an S3-compatible object store both implement it. Play-test ids and
// streams must pass UploadStore's checks; anything else is an
// std::invalid_argument.
// One stream's file, read a piece at a time so that a file of any size is
// served in bounded memory.
class RecordingReader {
 public:
  virtual ~RecordingReader() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to `length` bytes from `offset` to `data` and returns how many:
  // fewer only at the end. Throws std::runtime_error when the store cannot be read.
  virtual std::size_t read(std::uint64_t offset, char* data, std::size_t length) = 0;
};

class RecordingStore {
 public:
  // One version of a stored file: what tells it from the next, and when it was stored.
  struct Version {
    std::string tag;
    std::optional<std::int64_t> lastUploadAt;
  };

  virtual ~RecordingStore() = default;

  // The address the kit PUTs the stream's whole file to, valid from `now`
  // (Unix seconds) for `lifetimeSeconds`.
  virtual std::string uploadUrl(std::string_view playtest, std::string_view stream,
                                std::int64_t now, std::int64_t lifetimeSeconds) const = 0;
  // Where the stream's file is kept, for people: a path or s3://bucket/key.
  virtual std::string location(std::string_view playtest, std::string_view stream) const = 0;
  // The stream's bytes, or nothing before its first upload. Throws
  // std::runtime_error when the store cannot be read.
  virtual std::optional<std::string> read(std::string_view playtest,
                                          std::string_view stream) const = 0;
  // The stream's file to read piece by piece, or null before its first
  // upload. Throws std::runtime_error when the store cannot be read. This one
  // reads the file whole; a store that can read a part of a file does better.
  virtual std::unique_ptr<RecordingReader> open(std::string_view playtest,
                                                std::string_view stream) const;
  // When the stream's file was last stored, in Unix seconds; nothing before
  // its first upload or where the store cannot tell.
  virtual std::optional<std::int64_t> lastUploadAt(std::string_view, std::string_view) const {
    return std::nullopt;
  }
  // The stored version of the stream's file without reading it, or nothing
  // before its first upload. Throws std::runtime_error when the store cannot be read.
  virtual std::optional<Version> version(std::string_view playtest,
                                         std::string_view stream) const = 0;
  // Removes the stream's file; nothing to remove is no error. Throws
  // std::runtime_error when the store refuses.
  virtual void remove(std::string_view playtest, std::string_view stream) const = 0;
};

}  // namespace vantorix::service
