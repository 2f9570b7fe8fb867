#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/runtime/log.h"

namespace vantorix::platform {

// The app's information: its URL types and schemes ("CFBundleURLTypes", each
// with "CFBundleURLSchemes") and settings such as "serviceBaseUrl".
// A bundle loads the JSON file named by VANTORIX_BUNDLE_INFO when it is made,
// if that variable is set. A host may set the service address and the
// URL scheme in code; those win over the file (and the address over
// VANTORIX_SERVICE_BASE_URL).
class Bundle {
 public:
  // The process's platform's.
  static Bundle& main();

  // Problems with the information file go to `log`, which outlives this.
  explicit Bundle(Log& log);

  // Replaces the information with the JSON object in `path`; false when the
  // file cannot be read or is not a JSON object (the information is then
  // kept). Each problem, and a file without a URL scheme, gives one log line.
  bool loadFromFile(const std::string& path);
  void setInfo(nlohmann::json info);

  // The value under `key`, or null.
  nlohmann::json objectForInfoDictionaryKey(std::string_view key) const;

  // The scheme set in code, else the first scheme of the first URL type, if
  // the app declares one.
  std::optional<std::string> firstUrlScheme() const;
  void setUrlScheme(std::optional<std::string> scheme);

  // The address set in code, else VANTORIX_SERVICE_BASE_URL when set, else
  // the "serviceBaseUrl" entry.
  std::optional<std::string> serviceBaseUrl() const;
  void setServiceBaseUrl(std::optional<std::string> url);

 private:
  Log& _log;
  mutable std::mutex _mutex;
  nlohmann::json _info = nlohmann::json::object();
  std::optional<std::string> _urlScheme;
  std::optional<std::string> _serviceBaseUrl;
};

}  // namespace vantorix::platform
