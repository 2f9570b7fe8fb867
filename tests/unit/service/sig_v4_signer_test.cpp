#include "sig_v4_signer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorix::service {
namespace {

// The published worked examples' key and secret.
const SigV4Credentials kExample = {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
constexpr std::int64_t kMay24th2013 = 1369353600;  // 20130524T000000Z

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

TEST(SigV4Signer, ReproducesThePublishedWorkedExamples) {
  SigV4Signer signer(kExample, "us-east-1");
  EXPECT_EQ(signer.presign("GET", "https://examplebucket.s3.amazonaws.com", "/test.txt", {}, kMay24th2013, 86400),
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  EXPECT_EQ(hex(SigV4Signer::signingKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

struct Request {
  std::string method, endpoint, path, region, accessKey, secretKey;
  std::int64_t time, expires;
  std::map<std::string, std::string> headers;
};

// Each request presigned by botocore, in one run of the interpreter; the
// secrets go through a file on standard input, not the command line.
std::vector<std::string> presignedByBotocore(const std::vector<Request>& requests) {
  nlohmann::json list = nlohmann::json::array();
  for (const Request& r : requests) {
    list.push_back({{"method", r.method}, {"endpoint", r.endpoint}, {"path", r.path}, {"region", r.region},
                    {"access_key", r.accessKey}, {"secret_key", r.secretKey}, {"time", r.time},
                    {"expires", r.expires}, {"headers", r.headers}});
  }
  std::string input = (std::filesystem::temp_directory_path() / "vantorix-botocore-XXXXXX").string();
  const int fd = ::mkstemp(input.data());
  if (fd < 0) throw std::runtime_error("cannot make the input file");
  ::close(fd);
  std::ofstream(input) << list.dump();
  const auto script = std::filesystem::path(__FILE__).parent_path() / "botocore_presign.py";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' < '" + input + "'";
  std::vector<std::string> urls;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, out)) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      urls.push_back(text);
    }
    EXPECT_EQ(::pclose(out), 0) << "python3-botocore is installed by scripts/setup";
  }
  std::filesystem::remove(input);
  return urls;
}

TEST(SigV4Signer, SignsExactlyAsBotocoreForTheSameRequests) {
  const std::vector<Request> requests = {
      {"GET", "https://examplebucket.s3.amazonaws.com", "/test.txt", "us-east-1", kExample.accessKey,
       kExample.secretKey, kMay24th2013, 86400, {}},
      // The kit's upload: the content type signed, a store on a loopback port.
      {"PUT", "http://127.0.0.1:9000", "/recordings/0123abcd/game", "us-east-1", "test:tester", "s3cr3t/+=",
       1797618000, 24 * 3600, {{"Content-Type", "application/octet-stream"}}},
      // Keys that need encoding: "+", space, "%", "~", UTF-8; the scheme's default port.
      {"PUT", "https://store.example:443", "/b/studio+team/a b%7E~/caf\xC3\xA9/input", "eu-central-1",
       "AK/with=odd&chars", "secret", 1797618001, 604800, {{"Content-Type", "application/octet-stream"}}},
      {"GET", "http://localhost:80", "/b/k", "auto", "key", "secret", 0, 1, {}},
      // A leap day, the last second of a year.
      {"GET", "http://[::1]:8443", "/bucket/x/y", "us-west-2", "key", "secret", 1709164800, 300, {}},
      {"PUT", "http://127.0.0.1:1", "/bucket/z", "ap-south-1", "key", "secret", 1798761599, 60,
       {{"content-type", "  application/octet-stream  "}}},
  };
  const auto expected = presignedByBotocore(requests);
  ASSERT_EQ(expected.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    SCOPED_TRACE(r.endpoint + r.path);
    SigV4Signer signer({r.accessKey, r.secretKey}, r.region);
    EXPECT_EQ(signer.presign(r.method, r.endpoint, r.path, r.headers, r.time, r.expires), expected[i]);
  }
}

TEST(SigV4Signer, RefusesWhatCannotMakeASoundAddressWithoutShowingTheSecret) {
  const std::string secret = "never-shown-secret";
  SigV4Signer signer({"key", secret}, "us-east-1");
  struct Case {
    const char* what;
    std::string endpoint, path;
    std::int64_t expires;
    std::map<std::string, std::string> headers;
  };
  const Case cases[] = {
      {"no scheme", "127.0.0.1:9000", "/b/k", 60, {}},
      {"another scheme", "ftp://127.0.0.1", "/b/k", 60, {}},
      {"a path in the endpoint", "http://127.0.0.1/b", "/b/k", 60, {}},
      {"a query in the endpoint", "http://127.0.0.1?x=1", "/b/k", 60, {}},
      {"user info in the endpoint", "http://u@127.0.0.1", "/b/k", 60, {}},
      {"no host", "http://", "/b/k", 60, {}},
      {"a relative path", "http://127.0.0.1", "b/k", 60, {}},
      {"no lifetime", "http://127.0.0.1", "/b/k", 0, {}},
      {"past seven days", "http://127.0.0.1", "/b/k", 604801, {}},
      {"the host signed twice", "http://127.0.0.1", "/b/k", 60, {{"Host", "elsewhere"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      signer.presign("PUT", c.endpoint, c.path, c.headers, kMay24th2013, c.expires);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
    }
  }
}

TEST(SigV4Signer, TheHostHeaderLeavesOutOnlyTheSchemesDefaultPort) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:9000", "127.0.0.1:9000"}, {"http://127.0.0.1:80", "127.0.0.1"},
      {"https://s.example:443", "s.example"},      {"https://s.example:80", "s.example:80"},
      {"http://s.example:443", "s.example:443"},   {"http://[::1]:8080", "[::1]:8080"},
      {"http://s.example:8080", "s.example:8080"}, {"https://s.example", "s.example"},
  };
  for (const auto& [endpoint, host] : cases) {
    EXPECT_EQ(SigV4Signer::hostHeaderOf(endpoint), host) << endpoint;
  }
}

}  // namespace
}  // namespace vantorix::service
