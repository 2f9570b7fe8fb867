#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording_store.h"
#include "sig_v4_signer.h"

namespace vantorix::service {

// Where in an S3-compatible object store the recordings go: path-style
// addresses ENDPOINT/BUCKET/PREFIX PLAYTEST/STREAM.
struct S3Location {
  std::string endpoint;  // "http://" or "https://", host, optional port
  std::string region;
  std::string bucket;
  std::string prefix;  // empty, or ends with "/"
};

// The recordings in an object store. The kit uploads straight to it under
// presigned PUT addresses that also sign "Content-Type:
// application/octet-stream", the one type the kit sends, so that nobody
// holding an address can store something a browser would run; the service
// reads them back with presigned GETs.
class S3RecordingStore : public RecordingStore {
 public:
  static constexpr const char* kContentType = "application/octet-stream";

  // Throws std::invalid_argument for an endpoint, region, bucket or prefix
  // that cannot make a sound address.
  S3RecordingStore(S3Location location, SigV4Credentials credentials);

  // The credentials in `file`: an "access_key=…" and a "secret_key=…" line.
  // The file must be readable by its owner only. Throws std::runtime_error;
  // its text names the file, never what is in it.
  static SigV4Credentials readCredentialsFile(const std::filesystem::path& file);

  std::string uploadUrl(std::string_view playtest, std::string_view stream, std::int64_t now,
                        std::int64_t lifetimeSeconds) const override;
  std::string location(std::string_view playtest, std::string_view stream) const override;
  std::optional<std::string> read(std::string_view playtest,
                                  std::string_view stream) const override;
  // Reads the object that was in place when it was opened, a piece at a time
  // with ranged GETs of that version: a reader holds one piece at most.
  std::unique_ptr<RecordingReader> open(std::string_view playtest,
                                        std::string_view stream) const override;
  std::optional<std::int64_t> lastUploadAt(std::string_view playtest,
                                           std::string_view stream) const override;
  // The object's ETag and Last-Modified, from a presigned HEAD.
  std::optional<Version> version(std::string_view playtest,
                                 std::string_view stream) const override;
  void remove(std::string_view playtest, std::string_view stream) const override;

  // A presigned GET of the stream's object, valid from `now` for `lifetimeSeconds`.
  std::string downloadUrl(std::string_view playtest, std::string_view stream, std::int64_t now,
                          std::int64_t lifetimeSeconds) const;

 private:
  class PieceReader;

  struct Answer {
    long status = 0;
    std::string body;
    std::optional<std::int64_t> lastModified;
    std::string etag;
    std::uint64_t contentLength = 0;
  };
  // `method` is "GET", "HEAD" or "DELETE"; `headers` are sent as given
  // ("Name: value"). A body longer than `maxBody` is an error.
  Answer fetch(const std::string& url, const char* method,
               const std::vector<std::string>& headers = {},
               std::size_t maxBody = SIZE_MAX) const;
  Answer fetchOnce(const std::string& url, const char* method,
                   const std::vector<std::string>& headers, std::size_t maxBody) const;
  // `length` bytes from `offset` of the object whose ETag is `etag`.
  std::string piece(std::string_view playtest, std::string_view stream, const std::string& etag,
                    std::uint64_t offset, std::size_t length) const;
  Answer head(std::string_view playtest, std::string_view stream) const;
  std::string objectPath(std::string_view playtest, std::string_view stream) const;

  S3Location _location;
  SigV4Signer _signer;
};

}  // namespace vantorix::service
