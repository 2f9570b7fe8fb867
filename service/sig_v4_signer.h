#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vantorix::service {

// The access key and its secret for an object store. The secret is only ever
// fed to the HMAC; nothing prints it.
struct SigV4Credentials {
  std::string accessKey;
  std::string secretKey;
};

// Presigns requests with AWS Signature Version 4 in the query, as
// S3-compatible stores check them: the address carries the algorithm, the
// credential scope, the time, the lifetime, the signed header names and the
// signature; the body is not covered ("UNSIGNED-PAYLOAD").
class SigV4Signer {
 public:
  // The longest lifetime Signature Version 4 allows: 7 days.
  static constexpr std::int64_t kMaxExpiresSeconds = 7 * 24 * 3600;

  SigV4Signer(SigV4Credentials credentials, std::string region, std::string service = "s3");
  ~SigV4Signer();
  SigV4Signer(const SigV4Signer&) = delete;
  SigV4Signer& operator=(const SigV4Signer&) = delete;

  // The address for `method` on `endpoint` ("http://" or "https://", a host and
  // an optional port, nothing after) and `path` (starting with "/", not yet
  // encoded), signed at `now` (Unix seconds) and valid for `expiresSeconds`
  // (1 to 7 days' worth). It covers the Host header and `headers` (name →
  // value), which the client must then send exactly so. Throws
  // std::invalid_argument for a malformed endpoint, path or lifetime.
  std::string presign(std::string_view method, std::string_view endpoint, std::string_view path,
                      const std::map<std::string, std::string>& headers, std::int64_t now,
                      std::int64_t expiresSeconds) const;

  // The Host header a client sends for `endpoint`: host and port, the port left
  // out when it is the scheme's default. Empty for a malformed endpoint.
  static std::string hostHeaderOf(std::string_view endpoint);
  // Every byte but letters, digits, "-", ".", "_" and "~" as %XX (upper case);
  // "/" too unless `keepSlash`.
  static std::string uriEncode(std::string_view text, bool keepSlash);
  // The key derived from the secret for one day, region and service.
  static std::string signingKey(std::string_view secret, std::string_view date,
                                std::string_view region, std::string_view service);

 private:
  SigV4Credentials _credentials;
  std::string _region;
  std::string _service;
};

}  // namespace vantorix::service
