#pragma once

#include "review_source.h"
#include "service.h"

namespace vantorix::service {

// Reads the play-tests from the service's database and the files from its
// upload store.
class ServiceReviewSource : public ReviewSource {
 public:
  // `service` is borrowed and must outlive this source.
  explicit ServiceReviewSource(Service& service);

  std::vector<ReviewPlaytest> playtests() override;
  std::optional<ReviewPlaytest> playtest(std::string_view id) override;
  std::optional<ReviewFileInfo> fileInfo(std::string_view playtest,
                                         std::string_view stream) override;
  std::optional<std::vector<std::uint8_t>> readFile(std::string_view playtest,
                                                    std::string_view stream) override;

 private:
  ReviewPlaytest describe(const Playtest& playtest);

  Service& _service;
};

}  // namespace vantorix::service
