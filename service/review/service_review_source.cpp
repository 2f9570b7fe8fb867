/*
 * Serves the review data from the service's database and from the files in its upload store.
 * Play-tests are looked up and given their player's name; file calls first turn play-test and
 * stream into a path, then ask the file system. What is missing or cannot be opened comes back as
 * nothing, not as an exception.
 */
#include "service_review_source.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace vantorix::service {

ServiceReviewSource::ServiceReviewSource(Service& service) : _service(service) {}

ReviewPlaytest ServiceReviewSource::describe(const Playtest& playtest) {
  auto player = _service.players().findById(playtest.playerId);
  // A player missing from the database is shown by id.
  return {playtest.id, player ? player->name : playtest.playerId, playtest.createdAt};
}

std::vector<ReviewPlaytest> ServiceReviewSource::playtests() {
  std::vector<ReviewPlaytest> listed;
  for (const auto& playtest : _service.playtests().list()) {
    listed.push_back(describe(playtest));
  }
  return listed;
}

std::optional<ReviewPlaytest> ServiceReviewSource::playtest(std::string_view id) {
  // Checked first, so a malformed id never reaches the database.
  if (!UploadStore::isValidPlaytestId(id)) {
    return std::nullopt;
  }
  auto playtest = _service.playtests().find(id);
  return playtest ? std::optional(describe(*playtest)) : std::nullopt;
}

std::optional<ReviewFileInfo> ServiceReviewSource::fileInfo(std::string_view playtest,
                                                            std::string_view stream) {
  auto path = _service.uploads().pathFor(playtest, stream);
  struct stat status {};
  // A directory or other non-regular file at the path counts as not received, just like a failed
  // stat.
  if (!path || ::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return ReviewFileInfo{static_cast<std::uint64_t>(status.st_size), status.st_mtime};
}

std::optional<std::vector<std::uint8_t>> ServiceReviewSource::readFile(std::string_view playtest,
                                                                       std::string_view stream) {
  auto path = _service.uploads().pathFor(playtest, stream);
  if (!path) {
    return std::nullopt;
  }
  // Uploads replace the file by a rename, so an open file is always one whole upload.
  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  // Stream buffer iterators take raw bytes without skipping whitespace. The extra parentheses keep
  // the line from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace vantorix::service
