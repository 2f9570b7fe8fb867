#pragma once

#include <string_view>

namespace vantorix::service {

// The review page's script and style sheet, written into the program at build
// time from service/review/static/ (see embed_text.cmake), so the service
// needs no files beside itself.
class ReviewAssets {
 public:
  static std::string_view script();
  static std::string_view styleSheet();
};

}  // namespace vantorix::service
