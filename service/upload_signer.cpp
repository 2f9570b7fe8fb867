#include "upload_signer.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "random_text.h"

namespace vantorix::service {
namespace {

using Mac = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

// The line feeds keep the fields apart: PUT, /a and 100 are hashed as "PUT\n/a\n100". Changing
// this layout invalidates every address already issued.
Mac mac(const UploadSigner::Key& key, std::string_view method, std::string_view path,
        std::string_view expires) {
  std::string message;
  message.append(method).append("\n").append(path).append("\n").append(expires);
  Mac out{};
  crypto_auth_hmacsha256(out.data(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.data());
  return out;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

void writeNewKeyFile(const std::filesystem::path& file, const std::string& hex) {
  // Written under a temporary name and linked into place, so a reader never
  // sees half a key and two first starts cannot both win.
  std::filesystem::path temp = file;
  temp += "." + RandomText::hex(8) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error(errnoText("cannot create " + temp.string()));
  }
  std::string line = hex + "\n";
  // fchmod sets the exact mode whatever the umask, and fsync puts the key on disk before link
  // gives it its final name.
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
            ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + temp.string());
  }
  int linked = ::link(temp.c_str(), file.c_str());
  // Saved at once, because the unlink below may overwrite errno. EEXIST is no failure: another
  // start has put its key in place, and the caller reads that one.
  int linkError = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && linkError != EEXIST) {
    errno = linkError;
    throw std::runtime_error(errnoText("cannot create " + file.string()));
  }
}

UploadSigner::Key keyFromHex(const std::string& hex, const std::string& what) {
  UploadSigner::Key key{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, &end) != 0 ||
      length != key.size() || end != hex.data() + hex.size()) {
    throw std::runtime_error(what + " must hold 64 hexadecimal characters");
  }
  return key;
}

}  // namespace

UploadSigner::UploadSigner(const Key& key) : _key(key) { RandomText::initialise(); }

UploadSigner UploadSigner::fromKeyFile(const std::filesystem::path& file) {
  RandomText::initialise();
  if (!std::filesystem::exists(file)) {
    writeNewKeyFile(file, RandomText::hex(sizeof(Key)));
  }
  // Anyone who can read the secret can sign uploads; anyone who can change
  // it can lock every address out.
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw std::runtime_error("the upload secret " + file.string() + " has mode " + mode +
                             ": other users may read or change it; make it owner-only (chmod 600)");
  }
  std::ifstream in(file);
  std::string hex;
  if (!in || !std::getline(in, hex)) {
    throw std::runtime_error("cannot read the upload secret " + file.string());
  }
  return UploadSigner(keyFromHex(hex, "the upload secret " + file.string()));
}

UploadSigner UploadSigner::fromDatabase(Database& db) {
  RandomText::initialise();
  // The first instance to start makes the key; every other one reads it.
  db.prepare(
        "INSERT INTO service_secrets (name, value) VALUES ('upload-key', ?1)"
        " ON CONFLICT (name) DO NOTHING")
      .bind(1, RandomText::hex(sizeof(Key)))
      .step();
  auto select = db.prepare("SELECT value FROM service_secrets WHERE name = 'upload-key'");
  if (!select.step()) {
    throw std::runtime_error("the database holds no upload key");
  }
  return UploadSigner(keyFromHex(select.text(0), "the database's upload key"));
}

std::string UploadSigner::signature(std::string_view method, std::string_view path,
                                    std::int64_t expires) const {
  Mac out = mac(_key, method, path, std::to_string(expires));
  char hex[sizeof(Mac) * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, out.data(), out.size());
  return hex;
}

std::string UploadSigner::signedUploadUrl(std::string_view baseUrl, std::string_view path,
                                          std::int64_t expires) const {
  std::string url(baseUrl);
  url.append(path).append("?expires=").append(std::to_string(expires));
  // Only the path is signed, not the base address, so verify must be given the path exactly as it
  // was passed here.
  url.append("&sig=").append(signature("PUT", path, expires));
  return url;
}

bool UploadSigner::verify(std::string_view method, std::string_view path, std::string_view expires,
                          std::string_view signatureHex, std::int64_t now) const {
  std::int64_t expiry = 0;
  // For "0100" this yields 100, which prints as "100" and is refused below. A time equal to the
  // expiry is still accepted.
  auto [end, error] = std::from_chars(expires.data(), expires.data() + expires.size(), expiry);
  // Only the canonical decimal form is accepted, so one expiry has one signature.
  if (expires.empty() || error != std::errc() || end != expires.data() + expires.size() ||
      std::to_string(expiry) != expires || now > expiry) {
    return false;
  }
  Mac given{};
  std::size_t length = 0;
  const char* hexEnd = nullptr;
  if (signatureHex.size() != given.size() * 2 ||
      sodium_hex2bin(given.data(), given.size(), signatureHex.data(), signatureHex.size(), nullptr,
                     &length, &hexEnd) != 0 ||
      length != given.size()) {
    return false;
  }
  // Hashes the expiry text as received, which the check above has shown to match what signature()
  // would print.
  Mac expected = mac(_key, method, path, expires);
  return sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace vantorix::service
