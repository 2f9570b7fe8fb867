#include "platform/runtime/bundle.h"

#include <cstdlib>
#include <fstream>

namespace vantorix::platform {

Bundle& Bundle::main() {
  static Bundle* bundle = [] {
    auto* b = new Bundle();
    if (const char* path = std::getenv("VANTORIX_BUNDLE_INFO"); path && *path) b->loadFromFile(path);
    return b;
  }();
  return *bundle;
}

bool Bundle::loadFromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return false;
  setInfo(std::move(info));
  return true;
}

void Bundle::setInfo(nlohmann::json info) {
  std::lock_guard lock(_mutex);
  _info = std::move(info);
}

nlohmann::json Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  std::lock_guard lock(_mutex);
  if (!_info.is_object()) return nullptr;
  auto it = _info.find(key);
  return it == _info.end() ? nlohmann::json(nullptr) : *it;
}

std::optional<std::string> Bundle::firstUrlScheme() const {
  auto types = objectForInfoDictionaryKey("CFBundleURLTypes");
  if (!types.is_array() || types.empty() || !types[0].is_object()) return std::nullopt;
  auto it = types[0].find("CFBundleURLSchemes");
  if (it == types[0].end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) return std::nullopt;
  return (*it)[0].get<std::string>();
}

std::optional<std::string> Bundle::serviceBaseUrl() const {
  if (const char* url = std::getenv("VANTORIX_SERVICE_BASE_URL"); url && *url) return std::string(url);
  auto value = objectForInfoDictionaryKey("serviceBaseUrl");
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace vantorix::platform
