#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantorix::service {

// Everything the service can be told. Defaults first, then the environment
// (VANTORIX_SERVICE_*), then command-line flags; see README.md.
struct Settings {
  std::string host = "127.0.0.1";
  int port = 8080;
  // Holds the database, the upload secret (unless placed elsewhere) and the uploads.
  std::filesystem::path dataDir;
  // Where the state lives: "postgresql://…" (shared by several instances),
  // "sqlite:PATH" or a path. Empty: dataDir / "service.sqlite3".
  std::string database;
  // Empty: dataDir / "upload-secret", or with PostgreSQL the key the
  // instances share in the database.
  std::filesystem::path secretFile;
  // The address the kit reaches this service under; the upload addresses begin
  // with it. Empty: "http://" host ":" port.
  std::string baseUrl;
  std::int64_t tokenLifetimeSeconds = 12 * 3600;
  std::int64_t uploadLifetimeSeconds = 24 * 3600;
  std::uint64_t maxUploadBytes = 256ull * 1024 * 1024;
  // Seconds between two rounds of the index over the recordings that may
  // still change.
  std::int64_t indexRefreshSeconds = 10;
  // The review page is served only with an operator password: taken from the
  // environment alone (VANTORIX_SERVICE_OPERATOR_PASSWORD), never from a flag,
  // so it does not show in the process list; or read from a file that only its
  // owner may read.
  std::string operatorPassword;
  std::filesystem::path operatorPasswordFile;
  // Off: the review page answers only peers on loopback.
  bool reviewFromAnywhere = false;
  // The names the review page may be asked for under (the "Host" header)
  // besides the listening address; a guard against a page elsewhere that
  // points a name of its own at this service.
  std::vector<std::string> publicHosts;
  // Proxies in front of the service whose "X-Forwarded-For" names the client,
  // for the per-client limits.
  std::vector<std::string> trustedProxies;

  // Where the recordings go: "disk" (the upload folder, received by this
  // service) or "s3" (an S3-compatible object store the kit uploads to).
  std::string store = "disk";
  std::string s3Endpoint;
  std::string s3Region = "us-east-1";
  std::string s3Bucket;
  std::string s3Prefix;
  // A file (mode 0600) with the access key and secret; when empty, they come
  // from the environment only, never from a flag.
  std::filesystem::path s3CredentialsFile;
  std::string s3AccessKey;
  std::string s3SecretKey;

  // Defaults overlaid with the environment read through `getenv`.
  // Throws std::invalid_argument for a malformed value.
  static Settings fromEnvironment(const std::function<const char*(const char*)>& getenv);

  // Applies the flags ("port", "host", "data", "database", "secret-file", "base-url",
  // "token-lifetime", "upload-lifetime", "max-upload", "index-refresh", "store", "s3-endpoint",
  // "s3-region", "s3-bucket", "s3-prefix", "s3-credentials-file",
  // "operator-password-file", "review-from-anywhere" yes or no,
  // "public-host", "trusted-proxy"); unknown
  // names are left for the caller. Throws std::invalid_argument for a malformed value.
  void applyFlags(const std::map<std::string, std::string>& flags);
  // Whether `name` is one of the flags above.
  static bool isFlag(std::string_view name);
  // "public-host" and "trusted-proxy" may be given more than once (or as a
  // comma-separated list); each adds to the list.
  static bool isRepeatable(std::string_view name);

  std::string databaseLocation() const;
  std::filesystem::path effectiveSecretFile() const;
  std::filesystem::path uploadDir() const;
  std::string effectiveBaseUrl() const;
};

}  // namespace vantorix::service
