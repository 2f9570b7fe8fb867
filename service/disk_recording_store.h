#pragma once

#include <string>

#include "recording_store.h"
#include "upload_signer.h"
#include "upload_store.h"

namespace vantorix::service {

// The recordings in the service's own upload folder, uploaded to the
// service itself under addresses its upload secret signs.
class DiskRecordingStore : public RecordingStore {
 public:
  // `baseUrl` is the address the kit reaches the service under.
  DiskRecordingStore(const UploadStore& uploads, const UploadSigner& signer, std::string baseUrl);

  std::string uploadUrl(std::string_view playtest, std::string_view stream, std::int64_t now,
                        std::int64_t lifetimeSeconds) const override;
  std::string location(std::string_view playtest, std::string_view stream) const override;
  std::optional<std::string> read(std::string_view playtest,
                                  std::string_view stream) const override;
  // Reads the file that was in place when it was opened, even when an upload
  // replaces it meanwhile.
  std::unique_ptr<RecordingReader> open(std::string_view playtest,
                                        std::string_view stream) const override;
  // The file's modification time: an upload renames its whole file into place.
  std::optional<std::int64_t> lastUploadAt(std::string_view playtest,
                                           std::string_view stream) const override;
  // Size and modification time in nanoseconds.
  std::optional<Version> version(std::string_view playtest,
                                 std::string_view stream) const override;
  void remove(std::string_view playtest, std::string_view stream) const override;

 private:
  const UploadStore& _uploads;
  const UploadSigner& _signer;
  std::string _baseUrl;
};

}  // namespace vantorix::service
