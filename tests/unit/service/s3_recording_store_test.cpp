/*
 * Checks how recordings are addressed in an S3 object store and how its settings and credentials
 * are refused when they are unfit. No test starts an object store: addresses are built from a
 * location, a key pair and a given time, then compared as text. The later tests write credentials
 * files with chosen modes and run the command line, looking for a helpful message that does not
 * contain the secret.
 */
#include "s3_recording_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "launch_url.h"
#include "session/launch_url.h"
#include "support/temp_directory.h"

namespace vantorix::service {
namespace {

// Has the form of a real play-test id, 32 hexadecimal digits; the store refuses ids of another
// shape.
const std::string kPlaytest = "0123456789abcdef0123456789abcdef";
// The secret is a distinctive phrase so that the tests can search error messages for it.
const SigV4Credentials kCredentials = {"test:tester", "a-secret-nobody-sees"};

// The location fields are given in order: endpoint, region, bucket, prefix. Only the prefix varies
// between callers.
S3RecordingStore storeWithPrefix(const std::string& prefix) {
  return S3RecordingStore({"http://127.0.0.1:9000", "us-east-1", "recordings", prefix}, kCredentials);
}

class TempFolder : public ::testing::Test {
 protected:
  // The mode is set explicitly after writing, so the result does not depend on the umask, and a
  // read-only mode such as 0400 does not get in the way of the write.
  std::filesystem::path write(const std::string& name, const std::string& text, mode_t mode) {
    const auto file = root / name;
    std::ofstream(file) << text;
    ::chmod(file.c_str(), mode);
    return file;
  }

  test::TempDirectory root{"vantorix-s3"};
};

TEST(S3RecordingStore, UploadsArePresignedPutsOfTheContentTypeTheKitSends) {
  const auto store = storeWithPrefix("studio+team/2026");
  const std::string url = store.uploadUrl(kPlaytest, "game", 1797618000, 3600);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. In
  // the address "+" becomes %2B while "/" stays a separator; location below keeps the prefix as it
  // was given.
  EXPECT_EQ(url.rfind("http://127.0.0.1:9000/recordings/studio%2Bteam/2026/" + kPlaytest + "/game?", 0), 0u) << url;
  // Content-type is among the signed headers, so an upload that sends a different type no longer
  // matches its signature.
  EXPECT_NE(url.find("&X-Amz-Expires=3600&X-Amz-SignedHeaders=content-type%3Bhost&"), std::string::npos) << url;
  EXPECT_EQ(store.location(kPlaytest, "input"), "s3://recordings/studio+team/2026/" + kPlaytest + "/input");
  // An empty prefix must not leave a double slash before the id.
  EXPECT_EQ(storeWithPrefix("").location(kPlaytest, "game"), "s3://recordings/" + kPlaytest + "/game");
  // The download is another request: its own method, no content type.
  const std::string get = store.downloadUrl(kPlaytest, "game", 1797618000, 3600);
  EXPECT_NE(get.find("X-Amz-SignedHeaders=host&"), std::string::npos) << get;
  EXPECT_NE(get.substr(get.find("X-Amz-Signature=")), url.substr(url.find("X-Amz-Signature=")));

  // Ids and stream names become part of the object key. "../x" or a trailing slash would lead to
  // another key, so they are refused before anything is signed, and by location in the same way.
  for (const auto& [playtest, stream] : {std::pair<std::string, std::string>{"../x", "game"},
                                         {kPlaytest, "other"}, {"", "game"}, {kPlaytest + "/", "input"}}) {
    EXPECT_THROW(store.uploadUrl(playtest, stream, 1797618000, 3600), std::invalid_argument) << playtest << stream;
    EXPECT_THROW(store.location(playtest, stream), std::invalid_argument) << playtest << stream;
  }
}

TEST(S3RecordingStore, RefusesLocationsThatMakeNoSoundAddress) {
  // Each row spoils one field and leaves the others valid, so a refusal can only come from that
  // field. "ab" is one character short of the S3 minimum of three, and "a//b" has an empty path
  // segment.
  const S3Location cases[] = {
      {"ftp://127.0.0.1", "us-east-1", "recordings", ""},     {"http://127.0.0.1/path", "us-east-1", "recordings", ""},
      {"http://127.0.0.1", "", "recordings", ""},              {"http://127.0.0.1", "us east", "recordings", ""},
      {"http://127.0.0.1", "us-east-1", "Recordings", ""},    {"http://127.0.0.1", "us-east-1", "ab", ""},
      {"http://127.0.0.1", "us-east-1", "a/b", ""},           {"http://127.0.0.1", "us-east-1", "-recordings", ""},
      {"http://127.0.0.1", "us-east-1", "recordings", "/abs"}, {"http://127.0.0.1", "us-east-1", "recordings", "a//b"},
      {"http://127.0.0.1", "us-east-1", "recordings", "a/../b"}, {"http://127.0.0.1", "us-east-1", "recordings", "a\nb"},
  };
  for (const S3Location& location : cases) {
    EXPECT_THROW(S3RecordingStore(location, kCredentials), std::invalid_argument)
        << location.endpoint << " " << location.region << " " << location.bucket << " " << location.prefix;
  }
  // The limits from the other side: a closing slash is accepted on endpoint and prefix, and a
  // bucket may contain dots, hyphens and digits.
  EXPECT_NO_THROW(S3RecordingStore({"https://s3.example/", "eu-central-1", "my.bucket-1", "a/b/"}, kCredentials));
}

// What the service puts into the launch URL, read back by the kit's own
// parser: every address arrives byte for byte, "+" and "%" included.
TEST(S3RecordingStore, AddressesSurviveTheKitsLaunchUrlParsing) {
  // "per%25cent" already looks encoded and must not lose a level on the way. The prefixes that
  // imitate parameters could replace an address or the start time if they were not escaped.
  for (const std::string prefix : {"", "a+b", "with space", "per%25cent", "caf\xC3\xA9", "x&gameEventUrl=y",
                                   "q?=#;", "||recordingStartedAt=1"}) {
    SCOPED_TRACE(prefix);
    const auto store = storeWithPrefix(prefix);
    const std::string game = store.uploadUrl(kPlaytest, "game", 1797618000, 86400);
    const std::string input = store.uploadUrl(kPlaytest, "input", 1797618000, 86400);
    // Two classes share this name: the unqualified one is the service's builder, the qualified one
    // the kit's parser. The start time is in milliseconds, while signing above takes seconds.
    const auto parsed = vantorix::LaunchUrl::parse(LaunchUrl::build("game", "token", game, input, 1797618000123));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->gameEventUrl(), game);
    EXPECT_EQ(parsed->inputEventUrl(), input);
    EXPECT_EQ(parsed->recordingStart(), 1797618000123);
  }
}

using S3Credentials = TempFolder;

TEST_F(S3Credentials, ComeFromAFileOnlyItsOwnerCanRead) {
  const std::string good = "access_key=test:tester\nsecret_key=" + kCredentials.secretKey + "\n";
  const auto read = S3RecordingStore::readCredentialsFile(write("good", good, 0600));
  EXPECT_EQ(read.accessKey, "test:tester");
  EXPECT_EQ(read.secretKey, kCredentials.secretKey);
  // The keys may come in either order, the carriage return is not part of the value, and a file
  // its owner can only read is accepted.
  EXPECT_EQ(S3RecordingStore::readCredentialsFile(write("crlf", "secret_key=s\r\naccess_key=k\r\n", 0400)).secretKey,
            "s");

  struct Case {
    const char* what;
    std::filesystem::path file;
  };
  // In "no secret" the line is there but its key is "secret" and not "secret_key", so a misspelt
  // key counts as missing.
  const Case cases[] = {
      {"group may read", write("group", good, 0640)},
      {"others may read", write("others", good, 0604)},
      {"no secret", write("half", "access_key=test:tester\nsecret=" + kCredentials.secretKey + "\n", 0600)},
      {"no access key", write("nokey", "secret_key=" + kCredentials.secretKey + "\n", 0600)},
      {"missing", root / "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught by hand because the message matters: it must name the file, so the user knows which
    // one to mend, and must not repeat the secret, which most of these files contain.
    try {
      S3RecordingStore::readCredentialsFile(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find(kCredentials.secretKey), std::string::npos) << e.what();
    }
  }
}

TEST_F(S3Credentials, TheServiceRefusesAnIncompleteStoreSettingAndNamesNoSecret) {
  // A complete setting, so each case below fails only through the flags it adds.
  Settings base;
  base.dataDir = root / "data";
  base.store = "s3";
  base.s3Endpoint = "http://127.0.0.1:9";
  base.s3Bucket = "recordings";
  base.s3AccessKey = "test:tester";
  base.s3SecretKey = kCredentials.secretKey;
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    std::string error;
  };
  // Seven days are 7 * 86400 = 604800 seconds, so 604801 is the first lifetime refused. The
  // credentials file is refused for its mode even though the base setting already holds both keys.
  const Case cases[] = {
      {"past seven days", {"--upload-lifetime", "604801"}, "at most 604800 seconds"},
      {"no bucket", {"--s3-bucket", ""}, "needs --s3-endpoint and --s3-bucket"},
      {"a bad bucket", {"--s3-bucket", "Bad_Bucket"}, "invalid bucket name"},
      {"an unreadable credentials file", {"--s3-credentials-file", write("c", "x", 0644).string()}, "chmod 600"},
      {"another store", {"--store", "ftp"}, "invalid value for store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"playtest", "files", kPlaytest};
    // The flags follow the command's own words and take precedence over the values in base.
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_NE(Commands::run(args, base, in, out, err), 0);
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find(kCredentials.secretKey), std::string::npos) << err.str();
  }

  // The access key stays set, which shows that half a key pair counts as no credentials.
  Settings withoutSecret = base;
  withoutSecret.s3SecretKey.clear();
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_NE(Commands::run({"playtest", "files", kPlaytest}, withoutSecret, in, out, err), 0);
  EXPECT_NE(err.str().find("no credentials for the object store"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace vantorix::service
