/*
 * Makes presigned addresses for an S3-compatible object store with AWS Signature Version 4,
 * without any network call. presign checks its input, brings headers, query and path into the
 * canonical form, hashes that, and signs the hash with a key derived for one day, region and
 * service. The store rebuilds the same text from the request it receives, so a single differing
 * byte makes the signature fail. The credentials, region and service name are fixed at
 * construction, and presign changes none of them.
 */
#include "sig_v4_signer.h"

#include "launch_url.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>

namespace vantorix::service {
namespace {

// The high half of each byte comes first and digits are lower case, as the signature format
// demands: 0xAF becomes "af".
std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// Returns the 32 raw bytes, not hex, because signingKey feeds each result in as the next key. They
// may include zero bytes, so the length is passed explicitly.
std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<char*>(out), length);
}

std::string sha256Hex(std::string_view data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  return hex(out, sizeof out);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Leading and trailing white space dropped, inner runs of spaces made one.
std::string canonicalHeaderValue(std::string_view value) {
  std::string out;
  bool space = false;
  for (char c : value) {
    if (c == ' ' || c == '\t') {
      // A gap is only remembered here and written before the next visible character. Leading gaps
      // are dropped because out is still empty, trailing ones because no character follows: "  a
      // \t b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

std::string timestamp(std::int64_t now) {
  std::time_t time = static_cast<std::time_t>(now);
  std::tm utc{};
  // Sixteen characters and the terminator, as in "19700101T000000Z" for time 0. A five-digit year
  // does not fit, strftime then returns 0, and the time is refused.
  char text[17];
  if (!gmtime_r(&time, &utc) || std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc) != 16) {
    throw std::invalid_argument("signing time out of range");
  }
  return text;
}

}  // namespace

SigV4Signer::SigV4Signer(SigV4Credentials credentials, std::string region, std::string service)
    : _credentials(std::move(credentials)), _region(std::move(region)), _service(std::move(service)) {}

SigV4Signer::~SigV4Signer() {
  // Unlike a plain memset, this wipe is not optimized away just before the memory is released.
  OPENSSL_cleanse(_credentials.secretKey.data(), _credentials.secretKey.size());
}

// Gives the Host value a client will send for this endpoint, or an empty string when the endpoint
// is unusable, which presign turns into an exception. The scheme must be lower case.
std::string SigV4Signer::hostHeaderOf(std::string_view endpoint) {
  std::string_view defaultPort;
  if (endpoint.rfind("http://", 0) == 0) {
    endpoint.remove_prefix(7);
    defaultPort = ":80";
  } else if (endpoint.rfind("https://", 0) == 0) {
    endpoint.remove_prefix(8);
    defaultPort = ":443";
  } else {
    return "";
  }
  // A slash is not in the allowed set, so an endpoint with a path, or merely a trailing slash, is
  // refused; so are user names, queries and spaces.
  const bool clean = !endpoint.empty() && std::all_of(endpoint.begin(), endpoint.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
           c == '[' || c == ']';
  });
  if (!clean || endpoint.front() == ':') {
    return "";
  }
  if (endpoint.size() > defaultPort.size() &&
      endpoint.substr(endpoint.size() - defaultPort.size()) == defaultPort) {
    endpoint.remove_suffix(defaultPort.size());
  }
  return std::string(endpoint);
}

std::string SigV4Signer::uriEncode(std::string_view text, bool keepSlash) {
  if (!keepSlash) {
    return LaunchUrl::percentEncode(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t begin = 0;;) {
    std::size_t slash = text.find('/', begin);
    // For the last piece slash is npos, and substr cuts the oversized count down to the rest of
    // the text. Empty pieces are kept, so double slashes survive.
    out += LaunchUrl::percentEncode(text.substr(begin, slash - begin));
    if (slash == std::string_view::npos) {
      return out;
    }
    out.push_back('/');
    begin = slash + 1;
  }
}

// Each step keys the next: secret, then date, region, service and the fixed ending. The order is
// part of the scheme. The date is the eight-digit day, so the resulting key fits only that day's
// scope.
std::string SigV4Signer::signingKey(std::string_view secret, std::string_view date,
                                    std::string_view region, std::string_view service) {
  std::string seed = "AWS4" + std::string(secret);
  std::string key = hmac(seed, date);
  // The seed contains the secret in plain form, so it is wiped as soon as the first key exists.
  OPENSSL_cleanse(seed.data(), seed.size());
  key = hmac(key, region);
  key = hmac(key, service);
  return hmac(key, "aws4_request");
}

// The path is expected unencoded, since it is encoded here. Whoever uses the address must send the
// same method and the given headers with matching values, because all of them are signed.
std::string SigV4Signer::presign(std::string_view method, std::string_view endpoint,
                                 std::string_view path,
                                 const std::map<std::string, std::string>& headers,
                                 std::int64_t now, std::int64_t expiresSeconds) const {
  const std::string host = hostHeaderOf(endpoint);
  if (host.empty()) {
    throw std::invalid_argument("invalid object store endpoint: " + std::string(endpoint));
  }
  if (path.empty() || path.front() != '/') {
    throw std::invalid_argument("an object path starts with /");
  }
  if (expiresSeconds < 1 || expiresSeconds > kMaxExpiresSeconds) {
    throw std::invalid_argument("a presigned address lives 1 second to 7 days");
  }

  // The map supplies the sorting by lower-case name that the canonical form needs. Host is entered
  // first, so a caller passing "Host" as well gets the duplicate error, as do "X-A" and "x-a"
  // together.
  std::map<std::string, std::string> signedHeaders = {{"host", host}};
  for (const auto& [name, value] : headers) {
    if (!signedHeaders.emplace(lower(name), canonicalHeaderValue(value)).second) {
      throw std::invalid_argument("header signed twice: " + name);
    }
  }
  std::string headerNames, headerLines;
  for (const auto& [name, value] : signedHeaders) {
    // With a content-type header added, the names become "content-type;host", while headerLines
    // holds one "name:value" line for each.
    headerNames.append(headerNames.empty() ? "" : ";").append(name);
    headerLines.append(name).append(":").append(value).append("\n");
  }

  const std::string time = timestamp(now);
  // Cut from the same timestamp rather than read anew, so the scope and X-Amz-Date name the same
  // day.
  const std::string date = time.substr(0, 8);
  const std::string scope = date + "/" + _region + "/" + _service + "/aws4_request";
  // Already in the order of their encoded names, as the canonical form wants.
  const std::string query = "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=" +
                            uriEncode(_credentials.accessKey + "/" + scope, false) +
                            "&X-Amz-Date=" + time +
                            "&X-Amz-Expires=" + std::to_string(expiresSeconds) +
                            "&X-Amz-SignedHeaders=" + uriEncode(headerNames, false);
  const std::string encodedPath = uriEncode(path, true);
  // Each header line already ends in a line break, so the extra one produces the blank line the
  // format requires. UNSIGNED-PAYLOAD stands in place of a body hash, as the body is not known
  // when the address is made.
  const std::string canonicalRequest = std::string(method) + "\n" + encodedPath + "\n" + query +
                                       "\n" + headerLines + "\n" + headerNames +
                                       "\nUNSIGNED-PAYLOAD";
  const std::string stringToSign =
      "AWS4-HMAC-SHA256\n" + time + "\n" + scope + "\n" + sha256Hex(canonicalRequest);
  std::string key = signingKey(_credentials.secretKey, date, _region, _service);
  const std::string signature = hmac(key, stringToSign);
  OPENSSL_cleanse(key.data(), key.size());

  std::string base(endpoint);
  // The address reuses the very strings that were signed. The signature comes last and is not part
  // of the signed query, since it cannot cover itself.
  return base + encodedPath + "?" + query + "&X-Amz-Signature=" +
         hex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

}  // namespace vantorix::service
