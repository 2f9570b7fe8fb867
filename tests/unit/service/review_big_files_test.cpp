// The review site with recordings as big as an upload may be: answers are
// streamed from the store, never built whole in memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "service.h"
#include "service_server.h"
#include "support/temp_directory.h"

namespace vantorix::service {
namespace {

constexpr const char* kOperatorPassword = "review me, please";

// Builds the header value for HTTP Basic authentication: "Basic " and the base64 of user, colon
// and password.
std::string operatorAuthorization() {
  const std::string credentials = std::string("operator:") + kOperatorPassword;
  std::string encoded(sodium_base64_encoded_len(credentials.size(), sodium_base64_VARIANT_ORIGINAL),
                      '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length libsodium reports includes a terminating zero, which would otherwise end up inside
  // the header.
  encoded.pop_back();
  return "Basic " + encoded;
}

// Runs a real server on loopback over a store in a temporary directory. Port 0 lets the system
// choose a free one, which bind() returns.
class ReviewBigFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    settings.dataDir = _root / "data";
    settings.operatorPassword = kOperatorPassword;
    _service = std::make_unique<Service>(settings);
    _service->players().add("bob", "player password");
    _server = std::make_unique<ServiceServer>(*_service);
    _port = _server->bind("127.0.0.1", 0);
    _server->start();
  }
  void TearDown() override {
    // The server holds a reference to the service, so it has to go first.
    _server.reset();
    _service.reset();
  }

  // A play-test whose game file of `size` bytes arrives as the kit sends it.
  std::string playtestWithGameFile(std::size_t size) {
    PlaytestStart start = _service->startPlaytest("bob");
    std::string line = "{\"a\": \"x\", \"e\": \"tick\", \"t\": 1}\n";
    std::string body = "GEV\n1\n";
    body.reserve(size);
    while (body.size() + line.size() <= size) body += line;
    // Whole lines are added while they fit, then newlines fill the rest to exactly `size`. For 120
    // MiB that is a 6-byte head, 3932159 lines of 32 bytes and 26 newlines.
    body.resize(size, '\n');
    httplib::Client client("127.0.0.1", _port);
    // Only the path from "/u/" on is kept, so the upload goes to this test's port whatever host
    // the address names.
    auto res = client.Put(start.gameEventUrl.substr(start.gameEventUrl.find("/u/")), body,
                          "application/octet-stream");
    EXPECT_TRUE(res && res->status == 200);
    return start.playtest.id;
  }

  test::TempDirectory _root{"vbig"};
  std::unique_ptr<Service> _service;
  std::unique_ptr<ServiceServer> _server;
  int _port = 0;
};

TEST_F(ReviewBigFilesTest, AFortyRangeDownloadOfABigFileLeavesTheServiceAnswering) {
  constexpr std::size_t kSize = 120u * 1024 * 1024;
  const std::string id = playtestWithGameFile(kSize);
  std::string ranges = "bytes=0-" + std::to_string(kSize - 1);
  // Range i starts at byte i and runs to the end, so all forty together ask for almost 40 × 120
  // MiB = 4800 MiB.
  for (int i = 1; i < 40; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(kSize - 1);
  httplib::Client client("127.0.0.1", _port);
  std::size_t received = 0;
  auto res = client.Get("/review/playtests/" + id + "/game.evt",
                        {{"Authorization", operatorAuthorization()}, {"Range", ranges}},
                        [&](const char*, std::size_t length) {
                          // Counts the bytes and drops them, so the client does not hold the file
                          // either; returning true keeps the download going.
                          received += length;
                          return true;
                        });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(received, kSize) << "the file once, whole";

  // A fresh token, valid for 600 seconds, shows that the service still answers correctly after the
  // download.
  auto token =
      _service->tokens().issue(_service->players().find("bob")->id, Service::nowSeconds() + 600);
  auto check = client.Get("/m/launch/project/validate", {{"Authorization", token}});
  ASSERT_TRUE(check);
  EXPECT_EQ(nlohmann::json::parse(check->body), nlohmann::json({{"valid", true}}));
}

}  // namespace
}  // namespace vantorix::service
