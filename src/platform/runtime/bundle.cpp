#include "platform/runtime/bundle.h"

#include "platform/platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/runtime/log.h"

namespace vantorix::platform {

Bundle& Bundle::main() { return Platform::process().bundle(); }

Bundle::Bundle(Log& log) : _log(log) {
  if (const char* path = std::getenv("VANTORIX_BUNDLE_INFO"); path && *path) loadFromFile(path);
}

bool Bundle::loadFromFile(const std::string& path) {
  const std::string name = "SDK > The app information file " + path;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    _log.write(name + " does not exist");
    return false;
  }
  std::ifstream in(path);
  if (!in || std::filesystem::is_directory(path, error)) {
    _log.write(name + " cannot be read");
    return false;
  }
  auto info = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (info.is_discarded()) {
    _log.write(name + " is not valid JSON");
    return false;
  }
  if (!info.is_object()) {
    _log.write(name + " is not a JSON object");
    return false;
  }
  setInfo(std::move(info));
  if (!firstUrlScheme()) {
    _log.write(name + " declares no URL scheme (CFBundleURLTypes[0].CFBundleURLSchemes[0]); logins cannot succeed");
  }
  return true;
}

void Bundle::setInfo(nlohmann::json info) {
  std::lock_guard lock(_mutex);
  _info = std::move(info);
}

nlohmann::json Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  std::lock_guard lock(_mutex);
  // setInfo takes any JSON value, so the object check is repeated here.
  if (!_info.is_object()) return nullptr;
  auto it = _info.find(key);
  return it == _info.end() ? nlohmann::json(nullptr) : *it;
}

void Bundle::setUrlScheme(std::optional<std::string> scheme) {
  std::lock_guard lock(_mutex);
  _urlScheme = std::move(scheme);
}

void Bundle::setServiceBaseUrl(std::optional<std::string> url) {
  std::lock_guard lock(_mutex);
  _serviceBaseUrl = std::move(url);
}

std::optional<std::string> Bundle::firstUrlScheme() const {
  {
    // The lock must end with this block: objectForInfoDictionaryKey takes the same non-recursive
    // mutex.
    std::lock_guard lock(_mutex);
    if (_urlScheme) return _urlScheme;
  }
  auto types = objectForInfoDictionaryKey("CFBundleURLTypes");
  if (!types.is_array() || types.empty() || !types[0].is_object()) return std::nullopt;
  auto it = types[0].find("CFBundleURLSchemes");
  // Only the first entries are tried: [{"CFBundleURLSchemes":["a","b"]}] gives "a", but a first
  // type without schemes gives nullopt even if a second has some.
  if (it == types[0].end() || !it->is_array() || it->empty() || !(*it)[0].is_string()) return std::nullopt;
  return (*it)[0].get<std::string>();
}

std::optional<std::string> Bundle::serviceBaseUrl() const {
  {
    std::lock_guard lock(_mutex);
    if (_serviceBaseUrl) return _serviceBaseUrl;
  }
  // An empty variable counts as unset, whereas an empty string set in code is returned as it is.
  if (const char* url = std::getenv("VANTORIX_SERVICE_BASE_URL"); url && *url) return std::string(url);
  auto value = objectForInfoDictionaryKey("serviceBaseUrl");
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace vantorix::platform
