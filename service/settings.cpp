/*
 * Builds the service's settings from text, with environment variables and command-line flags both
 * going through `apply`, so they meet the same checks and fail with the same
 * std::invalid_argument. For flags to win, `applyFlags` has to run on the result of
 * `fromEnvironment`; a flag then replaces what a variable set, except in the two list settings,
 * which grow. The accessors at the end work out their paths and the address on each call, so they
 * follow later changes to the fields.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace vantorix::service {
namespace {

// The whole text has to be the number: "80a" stops at the "a" and is refused, and so are " 80" and
// "+80", since std::from_chars skips neither spaces nor a plus sign. Both bounds are themselves
// allowed.
template <typename T>
T parseNumber(const std::string& name, const std::string& text, T min, T max) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
      value > max) {
    throw std::invalid_argument("invalid value for " + name + ": " + text);
  }
  return value;
}

// The kit sends uploads to this address, so it must be one the kit can reach:
// http or https, a host, no spaces or control characters.
std::string baseUrl(const std::string& text) {
  std::string url = text;
  while (!url.empty() && url.back() == '/') {
    url.pop_back();
  }
  auto scheme = url.find("://");
  std::string name = scheme == std::string::npos ? "" : url.substr(0, scheme);
  // Only this copy is lowered for the comparison; the returned address keeps the case it was given
  // in.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  bool plain = std::all_of(url.begin(), url.end(),
                           [](unsigned char c) { return c > 0x20 && c < 0x7F; });
  if ((name != "http" && name != "https") || url.size() == scheme + 3 || !plain) {
    throw std::invalid_argument("invalid value for base-url: " + text +
                                " (an http:// or https:// address)");
  }
  return url;
}

void apply(Settings& settings, const std::string& name, const std::string& value) {
  if (name == "port") {
    settings.port = parseNumber<int>(name, value, 0, 65535);
  } else if (name == "host") {
    settings.host = value;
  } else if (name == "data") {
    settings.dataDir = value;
  } else if (name == "database") {
    settings.database = value;
  } else if (name == "secret-file") {
    settings.secretFile = value;
  } else if (name == "base-url") {
    settings.baseUrl = baseUrl(value);
  } else if (name == "token-lifetime") {
    // The upper bound is 31,622,400 seconds, 366 days; zero is refused.
    settings.tokenLifetimeSeconds = parseNumber<std::int64_t>(name, value, 1, 366LL * 86400);
  } else if (name == "upload-lifetime") {
    settings.uploadLifetimeSeconds = parseNumber<std::int64_t>(name, value, 1, 366LL * 86400);
  } else if (name == "index-refresh") {
    settings.indexRefreshSeconds = parseNumber<std::int64_t>(name, value, 1, 86400);
  } else if (name == "max-upload") {
    // The limit is 1,099,511,627,776 bytes (1 TiB); the constant is unsigned long long because the
    // shift would not fit a 32-bit int.
    settings.maxUploadBytes = parseNumber<std::uint64_t>(name, value, 1, 1ull << 40);
  } else if (name == "store") {
    if (value != "disk" && value != "s3") {
      throw std::invalid_argument("invalid value for store (disk or s3): " + value);
    }
    settings.store = value;
  } else if (name == "s3-endpoint") {
    settings.s3Endpoint = value;
  } else if (name == "s3-region") {
    settings.s3Region = value;
  } else if (name == "s3-bucket") {
    settings.s3Bucket = value;
  } else if (name == "s3-prefix") {
    settings.s3Prefix = value;
  } else if (name == "s3-credentials-file") {
    settings.s3CredentialsFile = value;
  } else if (name == "operator-password-file") {
    settings.operatorPasswordFile = value;
  } else if (name == "review-from-anywhere") {
    if (value != "yes" && value != "no") {
      throw std::invalid_argument("invalid value for " + name + ": " + value + " (yes or no)");
    }
    settings.reviewFromAnywhere = value == "yes";
  } else if (name == "public-host" || name == "trusted-proxy") {
    auto& list = name == "public-host" ? settings.publicHosts : settings.trustedProxies;
    // Entries are appended to what the list already holds, and empty ones are dropped: "a,,b" adds
    // "a" (0 to 1), skips the gap at 2 and adds "b" (3 to 4). The last entry has no comma, so its
    // end is the text's size, and the next start, 5, ends the loop.
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t comma = std::min(value.find(',', start), value.size());
      if (comma > start) list.push_back(value.substr(start, comma - start));
      start = comma + 1;
    }
  }
}

// Each setting's environment variable and flag name.
constexpr std::pair<const char*, const char*> kVariables[] = {
    {"VANTORIX_SERVICE_HOST", "host"},
    {"VANTORIX_SERVICE_PORT", "port"},
    {"VANTORIX_SERVICE_DATA", "data"},
    {"VANTORIX_SERVICE_DATABASE", "database"},
    {"VANTORIX_SERVICE_SECRET_FILE", "secret-file"},
    {"VANTORIX_SERVICE_BASE_URL", "base-url"},
    {"VANTORIX_SERVICE_TOKEN_LIFETIME", "token-lifetime"},
    {"VANTORIX_SERVICE_UPLOAD_LIFETIME", "upload-lifetime"},
    {"VANTORIX_SERVICE_MAX_UPLOAD", "max-upload"},
    {"VANTORIX_SERVICE_INDEX_REFRESH", "index-refresh"},
    {"VANTORIX_SERVICE_STORE", "store"},
    {"VANTORIX_SERVICE_S3_ENDPOINT", "s3-endpoint"},
    {"VANTORIX_SERVICE_S3_REGION", "s3-region"},
    {"VANTORIX_SERVICE_S3_BUCKET", "s3-bucket"},
    {"VANTORIX_SERVICE_S3_PREFIX", "s3-prefix"},
    {"VANTORIX_SERVICE_S3_CREDENTIALS_FILE", "s3-credentials-file"},
    {"VANTORIX_SERVICE_OPERATOR_PASSWORD_FILE", "operator-password-file"},
    {"VANTORIX_SERVICE_REVIEW_FROM_ANYWHERE", "review-from-anywhere"},
    {"VANTORIX_SERVICE_PUBLIC_HOST", "public-host"},
    {"VANTORIX_SERVICE_TRUSTED_PROXY", "trusted-proxy"},
};

}  // namespace

// The data folder gets its default first, so that a variable for "data" in the loop can still
// replace it. Without XDG_DATA_HOME and HOME it is relative to the working directory.
Settings Settings::fromEnvironment(const std::function<const char*(const char*)>& getenv) {
  Settings settings;
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg) {
    settings.dataDir = std::filesystem::path(xdg) / "vantorix" / "service";
  } else if (const char* home = getenv("HOME"); home && *home) {
    settings.dataDir = std::filesystem::path(home) / ".local" / "share" / "vantorix" / "service";
  } else {
    settings.dataDir = "vantorix-service-data";
  }
  // A variable set to an empty string counts as unset, so it cannot blank a default.
  for (const auto& [variable, name] : kVariables) {
    if (const char* value = getenv(variable); value && *value) {
      apply(settings, name, value);
    }
  }
  // These three are read by hand because an entry in `kVariables` would also make them flags:
  // `isFlag` searches that same table.
  if (const char* key = getenv("VANTORIX_SERVICE_S3_ACCESS_KEY")) settings.s3AccessKey = key;
  if (const char* secret = getenv("VANTORIX_SERVICE_S3_SECRET_KEY")) settings.s3SecretKey = secret;
  if (const char* password = getenv("VANTORIX_SERVICE_OPERATOR_PASSWORD"); password) {
    settings.operatorPassword = password;
  }
  return settings;
}

bool Settings::isRepeatable(std::string_view name) {
  return name == "public-host" || name == "trusted-proxy";
}

bool Settings::isFlag(std::string_view name) {
  return std::any_of(std::begin(kVariables), std::end(kVariables),
                     [name](const auto& variable) { return name == variable.second; });
}

// A map holds one value per name, so several hosts or proxies have to arrive as one
// comma-separated value. When a value is refused, the flags before it in name order have already
// been applied.
void Settings::applyFlags(const std::map<std::string, std::string>& flags) {
  for (const auto& [name, value] : flags) {
    apply(*this, name, value);
  }
}

// A configured location is returned as it was given, prefix included.
std::string Settings::databaseLocation() const {
  return database.empty() ? (dataDir / "service.sqlite3").string() : database;
}

std::filesystem::path Settings::effectiveSecretFile() const {
  return secretFile.empty() ? dataDir / "upload-secret" : secretFile;
}

std::filesystem::path Settings::uploadDir() const { return dataDir / "uploads"; }

// Here `baseUrl` is the member, which `apply` has already stripped of trailing slashes, so neither
// form ends in one.
std::string Settings::effectiveBaseUrl() const {
  return baseUrl.empty() ? "http://" + host + ":" + std::to_string(port) : baseUrl;
}

}  // namespace vantorix::service
