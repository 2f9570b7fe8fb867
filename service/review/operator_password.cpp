#include "operator_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorix::service {
namespace {

std::string readPasswordFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot read the operator password file " + file.string());
  }
  struct stat status {};
  // Checked on the open descriptor, so the file tested is the file read. Mode 0600 passes; 0640
  // fails because its group-read bit is set.
  bool ownerOnly = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                   (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  std::string text;
  if (ownerOnly) {
    char buffer[4096];
    ssize_t got = 0;
    // The size is tested before each read, so the text stops growing at the first read that brings
    // it to 64 KiB or more.
    while (text.size() < 64 * 1024 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    sodium_memzero(buffer, sizeof buffer);
  }
  ::close(fd);
  if (!ownerOnly) {
    throw std::runtime_error("the operator password file " + file.string() +
                             " must be a file that only its owner may read (chmod 600)");
  }
  // Without a newline, find gives npos and substr takes the whole text.
  std::string password = text.substr(0, text.find('\n'));
  sodium_memzero(text.data(), text.size());
  if (!password.empty() && password.back() == '\r') {
    password.pop_back();
  }
  return password;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // The length test comes first because std::equal reads prefix.size() characters of text.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

OperatorPassword::OperatorPassword(std::string_view password) {
  std::string credentials = std::string(kUserName) + ":" + std::string(password);
  _digest = digestOf(credentials);
  sodium_memzero(credentials.data(), credentials.size());
}

std::optional<OperatorPassword> OperatorPassword::fromSettings(const Settings& settings) {
  std::string password = settings.operatorPassword;
  if (password.empty() && !settings.operatorPasswordFile.empty()) {
    password = readPasswordFile(settings.operatorPasswordFile);
    if (password.empty()) {
      throw std::runtime_error("the operator password file " +
                               settings.operatorPasswordFile.string() + " holds no password");
    }
  }
  if (password.empty()) {
    return std::nullopt;
  }
  // Characters, not bytes: a continuation byte of UTF-8 does not count.
  const auto characters = std::count_if(password.begin(), password.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  if (characters < static_cast<std::ptrdiff_t>(kMinimumLength)) {
    sodium_memzero(password.data(), password.size());
    throw std::runtime_error("the operator password must be at least " +
                             std::to_string(kMinimumLength) + " characters long");
  }
  OperatorPassword result(password);
  sodium_memzero(password.data(), password.size());
  return result;
}

OperatorPassword::Digest OperatorPassword::digestOf(std::string_view credentials) {
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size(),
                     nullptr, 0);
  return digest;
}

bool OperatorPassword::admits(std::string_view authorization) const {
  constexpr std::string_view scheme = "Basic ";
  if (!startsWithIgnoringCase(authorization, scheme) || authorization.size() > 8 * 1024) {
    return false;
  }
  std::string_view encoded = authorization.substr(scheme.size());
  while (!encoded.empty() && encoded.front() == ' ') {
    encoded.remove_prefix(1);
  }
  // Base64 never decodes to more bytes than it has characters, so this size is enough.
  std::vector<unsigned char> decoded(encoded.size());
  std::size_t length = 0;
  // Spaces are skipped; with no end pointer given, any other leftover text makes the decoding
  // fail.
  if (sodium_base642bin(decoded.data(), decoded.size(), encoded.data(), encoded.size(), " ",
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  Digest given = digestOf({reinterpret_cast<const char*>(decoded.data()), length});
  sodium_memzero(decoded.data(), decoded.size());
  return sodium_memcmp(given.data(), _digest.data(), _digest.size()) == 0;
}

}  // namespace vantorix::service
