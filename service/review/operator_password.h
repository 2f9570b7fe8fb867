#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "settings.h"

namespace vantorix::service {

// The password that opens the review page to the operator (user name
// "operator", HTTP Basic). Only a digest of "operator:PASSWORD" is kept; a
// request's credentials are hashed the same way and the digests compared in
// constant time, so neither the password's length nor its first differing
// byte shows in the answer time.
class OperatorPassword {
 public:
  static constexpr std::string_view kUserName = "operator";
  // Long enough that guessing it through the page's delays is hopeless.
  static constexpr std::size_t kMinimumLength = 12;

  explicit OperatorPassword(std::string_view password);

  // The password from the settings: the environment's value, else the first
  // line of the password file. Nothing when neither is set, which keeps the
  // review page off. Throws std::runtime_error for a file that others may
  // read or write, that cannot be read, or that holds an empty password, and
  // for a password shorter than kMinimumLength characters.
  static std::optional<OperatorPassword> fromSettings(const Settings& settings);

  // True for an "Authorization" value "Basic BASE64(operator:PASSWORD)".
  bool admits(std::string_view authorization) const;

 private:
  using Digest = std::array<unsigned char, 32>;
  static Digest digestOf(std::string_view credentials);

  Digest _digest;
};

}  // namespace vantorix::service
