#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix::service {

struct ReviewPlaytest {
  std::string id;
  std::string playerName;
  std::int64_t createdAt = 0;  // Unix seconds
};

// What is known of a received file without reading it.
struct ReviewFileInfo {
  std::uint64_t size = 0;
  std::int64_t lastUploadAt = 0;  // Unix seconds
};

// The little the review page reads: the play-tests and their received files.
// It never writes, so the page cannot change what was recorded.
class ReviewSource {
 public:
  virtual ~ReviewSource() = default;

  // Newest first.
  virtual std::vector<ReviewPlaytest> playtests() = 0;
  virtual std::optional<ReviewPlaytest> playtest(std::string_view id) = 0;
  // Nothing when the stream has not arrived yet (or the id or stream is invalid).
  virtual std::optional<ReviewFileInfo> fileInfo(std::string_view playtest,
                                                 std::string_view stream) = 0;
  virtual std::optional<std::vector<std::uint8_t>> readFile(std::string_view playtest,
                                                            std::string_view stream) = 0;
};

}  // namespace vantorix::service
