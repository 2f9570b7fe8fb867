#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorix::platform {

// The app's information: its URL types and schemes ("CFBundleURLTypes", each
// with "CFBundleURLSchemes") and settings such as "serviceBaseUrl".
// Bundle::main() loads the JSON file named by VANTORIX_BUNDLE_INFO on first
// use, if that variable is set.
class Bundle {
 public:
  static Bundle& main();

  // Replaces the information with the JSON object in `path`; false when the
  // file cannot be read or is not a JSON object (the information is then kept).
  bool loadFromFile(const std::string& path);
  void setInfo(nlohmann::json info);

  // The value under `key`, or null.
  nlohmann::json objectForInfoDictionaryKey(std::string_view key) const;

  // The first scheme of the first URL type, if the app declares one.
  std::optional<std::string> firstUrlScheme() const;

  // VANTORIX_SERVICE_BASE_URL when set, else the "serviceBaseUrl" entry.
  std::optional<std::string> serviceBaseUrl() const;

 private:
  mutable std::mutex _mutex;
  nlohmann::json _info = nlohmann::json::object();
};

}  // namespace vantorix::platform
