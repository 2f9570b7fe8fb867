#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "database.h"

namespace vantorix::service {

// Signs and checks upload addresses. A signature is an HMAC-SHA256 over the
// method, the path and the expiry, so an address works only for its own
// method and path and only until it expires.
class UploadSigner {
 public:
  using Key = std::array<unsigned char, 32>;

  explicit UploadSigner(const Key& key);

  // Reads the key from `file` (64 hexadecimal characters), or, when the file
  // does not exist, makes a random key and writes it there readable by its
  // owner only. Throws std::runtime_error for an unreadable or malformed file.
  static UploadSigner fromKeyFile(const std::filesystem::path& file);
  // The key every instance sharing the database signs with, made by the
  // first one to ask. Throws std::runtime_error.
  static UploadSigner fromDatabase(Database& db);

  // Lower-case hexadecimal HMAC of method, path and expiry (Unix seconds).
  std::string signature(std::string_view method, std::string_view path,
                        std::int64_t expires) const;
  // The address `baseUrl` + `path` + "?expires=…&sig=…" for a PUT.
  std::string signedUploadUrl(std::string_view baseUrl, std::string_view path,
                              std::int64_t expires) const;
  // True when `signatureHex` signs method, path and the decimal `expires`,
  // and `now` is not past the expiry. Compares in constant time.
  bool verify(std::string_view method, std::string_view path, std::string_view expires,
              std::string_view signatureHex, std::int64_t now) const;

 private:
  Key _key;
};

}  // namespace vantorix::service
