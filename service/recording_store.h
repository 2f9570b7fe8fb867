#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix::service {

// Where a play-test's two recordings ("game" and "input") are kept: the
// addresses the kit uploads them to, and reading them back. The service's own
// disk and an S3-compatible object store both implement it. Play-test ids and
// streams must pass UploadStore's checks; anything else is an
// std::invalid_argument.
class RecordingStore {
 public:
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
  // When the stream's file was last stored, in Unix seconds; nothing before
  // its first upload or where the store cannot tell.
  virtual std::optional<std::int64_t> lastUploadAt(std::string_view, std::string_view) const {
    return std::nullopt;
  }
};

}  // namespace vantorix::service
