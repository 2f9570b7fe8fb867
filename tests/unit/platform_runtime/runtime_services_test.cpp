/*
 * Exercises the services beneath the kit: notifications, the documents directory and its files,
 * UUIDs, bundle settings, Base64 and the log. The tests build the objects they need and keep real
 * files in temporary directories. Where a result depends on environment variables, a
 * ScopedEnvironment sets them; where log lines matter, a LogCapture is attached to the log in
 * question before the call that should write them.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/runtime/base64.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/uuid.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

namespace vantorix::platform {
namespace {

TEST(NotificationCenter, DeliversByNameAndSenderUntilRemoved) {
  NotificationCenter center;
  int a = 0, b = 0, any = 0;
  // The values do not matter: the addresses of these variables, and of any, serve as the
  // identities of senders and observers.
  int senderA = 0, senderB = 0, observer = 0;
  center.addObserver(&observer, "authenticate", &senderA, [&](const Notification& n) {
    ++a;
    EXPECT_EQ(n.userInfo.at("username"), "u");
  });
  center.addObserver(&observer, "authenticateFailed", &senderB, [&](const Notification&) { ++b; });
  center.addObserver(&any, "authenticate", nullptr, [&](const Notification&) { ++any; });
  center.post("authenticate", &senderA, {{"username", "u"}});
  // Right name, other sender: the observer registered with a null sender hears it, so any reaches
  // 2 while a stays at 1.
  center.post("authenticate", &senderB, {{"username", "u"}});
  // The observer of this name asked for senderB, so b stays at 0.
  center.post("authenticateFailed", &senderA);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(any, 2);
  // Removing by observer, name and sender ends the first registration; the next post still reaches
  // any, which goes to 3.
  center.removeObserver(&observer, "authenticate", &senderA);
  center.post("authenticate", &senderA, {{"username", "u"}});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(any, 3);
  // The observer alone is enough to remove it, without the name it was registered under.
  center.removeObserver(&any);
  center.post("authenticate", &senderA);
  EXPECT_EQ(any, 3);
}

TEST(FileSystem, DocumentsDirectoryFollowsTheEnvironmentAndIsCreated) {
  test::TempDirectory place("vantorix-docs");
  const std::string docs = place.path().string();
  test::ScopedEnvironment environment;
  environment.set("VANTORIX_DOCUMENTS_DIR", docs);
  Platform platform;
  Documents& documents = platform.documents();
  EXPECT_EQ(documents.directory(), docs);
  // Kept until the kit is told to look again.
  environment.set("VANTORIX_DOCUMENTS_DIR", docs + "/nested/dir");
  EXPECT_EQ(documents.directory(), docs);
  // Clearing the choice makes the next directory() read the variable again and create both missing
  // levels of the new path.
  documents.setDirectory(std::nullopt);
  EXPECT_EQ(documents.directory(), docs + "/nested/dir");
  EXPECT_TRUE(std::filesystem::is_directory(docs + "/nested/dir"));
  EXPECT_EQ(documents.path("a.evt"), docs + "/nested/dir/a.evt");
}

TEST(FileSystem, WithoutAChosenDirectoryOrAUsableDefaultNoneIsHandedOutAndTheLogSaysOnce) {
  const std::string line =
      "SDK > No documents directory: events are not recorded until the host sets one with "
      "setDocumentsDirectory (C: the documents_directory option of vantorix_setup)";
  test::TempDirectory place("vantorix-nodocs");
  const std::string blocker = (place / "blocker").string();
  // A plain file where a folder is expected: no folder can be made beneath it, whatever rights the
  // user running the test has.
  std::ofstream(blocker) << "x";
  struct Case {
    const char* what;
    std::optional<std::string> dataHome, home;
  };
  // In the second row HOME is usable, yet the result is still empty: an XDG_DATA_HOME that is set
  // but fails is not passed over in favour of HOME.
  const Case cases[] = {
      {"neither XDG_DATA_HOME nor HOME", std::nullopt, std::nullopt},
      {"a data folder that cannot be made", blocker, place.path().string()},
      {"a home whose data folder cannot be made", std::nullopt, blocker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDirectory working("vantorix-cwd");
    test::ScopedEnvironment environment;
    environment.set("VANTORIX_DOCUMENTS_DIR", std::nullopt);
    environment.set("XDG_DATA_HOME", c.dataHome);
    environment.set("HOME", c.home);
    environment.changeDirectory(working.path());
    Platform platform;
    Documents& documents = platform.documents();
    test::LogCapture log(platform.log());
    EXPECT_EQ(documents.directory(), "");
    EXPECT_EQ(documents.path("a.evt"), "");
    // Two lookups have failed by now, directory() and path(), and they share one line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{line});
    // Not the working directory instead.
    EXPECT_TRUE(std::filesystem::is_empty(working.path()));

    // The host's choice is used as soon as it is made.
    documents.setDirectory(place.path().string() + "/chosen");
    EXPECT_EQ(documents.path("a.evt"), place.path().string() + "/chosen/a.evt");
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST(FileSystem, AppendsOnlyToFilesThatExist) {
  test::TempDirectory docs("vantorix-docs");
  FileSystem files;
  const auto path = (docs / "f").string();
  // append does not create a missing file, which the failed read after it confirms.
  EXPECT_FALSE(files.append(path, "x"));
  EXPECT_FALSE(files.read(path));
  EXPECT_TRUE(files.createFile(path, std::string("GEV\n1\n")));
  // The explicit length of 4 keeps the NUL inside the string. The 6 bytes already in the file and
  // these 4 make the 10 checked below.
  EXPECT_TRUE(files.append(path, std::string("ab\0c", 4)));
  EXPECT_EQ(*files.read(path), std::string("GEV\n1\nab\0c", 10));
  EXPECT_EQ(*files.size(path), 10u);
  // Creating a file that exists replaces its contents: ten bytes become three.
  EXPECT_TRUE(files.createFile(path, "new"));
  EXPECT_EQ(*files.read(path), "new");
  // Missing parent folders are not made on the way, so creation fails.
  EXPECT_FALSE(files.createFile((docs / "missing/dir/f").string(), "x"));
}

// Something else may write the documents directory: a link left under an
// event file's name must not let the kit write the file it points at.
TEST(FileSystem, EventFilesAreNeverWrittenThroughALink) {
  test::TempDirectory docs("vantorix-docs");
  test::TempDirectory elsewhere;
  FileSystem files;
  const std::string target = (elsewhere / "target").string();
  std::ofstream(target) << "kept";
  const auto link = (docs / "link.evt").string();
  std::filesystem::create_symlink(target, link);
  // The target exists and can be written, so a call that followed the link would succeed; the
  // refusal has to come from noticing the link itself.
  EXPECT_FALSE(files.append(link, "x"));
  EXPECT_FALSE(files.createFile(link, "GEV\n1\n"));
  EXPECT_FALSE(files.openRegularFile(link));
  // Read by its own name, the target shows that neither call truncated or extended it.
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST(Uuid, IsAnUpperCaseVersionFourUuid) {
  // The 4 that opens the third group is the version. The fourth group opens with 8, 9, A or B
  // because the variant fixes its two top bits to 10.
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = Uuid::generate();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so 100 entries mean 100 different identifiers.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Bundle, ReadsUrlSchemesAndSettings) {
  test::TempDirectory docs("vantorix-docs");
  const auto path = (docs / "info.json").string();
  test::ScopedEnvironment environment;
  // The stream is a temporary, closed at the end of the statement, so the whole text is on disk
  // before loadFromFile reads it.
  std::ofstream(path) << R"({"CFBundleURLTypes": [{"CFBundleURLSchemes": ["first", "second"]},
                            {"CFBundleURLSchemes": ["third"]}], "serviceBaseUrl": "https://s.example"})";
  Log log;
  Bundle bundle(log);
  EXPECT_FALSE(bundle.firstUrlScheme());
  ASSERT_TRUE(bundle.loadFromFile(path));
  EXPECT_EQ(bundle.firstUrlScheme(), "first");
  environment.set("VANTORIX_SERVICE_BASE_URL", std::nullopt);
  EXPECT_EQ(bundle.serviceBaseUrl(), "https://s.example");
  // Set after the load, and it still wins: the variable is looked up when serviceBaseUrl() is
  // called, ahead of the value from the file.
  environment.set("VANTORIX_SERVICE_BASE_URL", "http://127.0.0.1:9");
  EXPECT_EQ(bundle.serviceBaseUrl(), "http://127.0.0.1:9");

  // Opening the file again truncates it, so the JSON is gone. The failed load must leave the
  // information from the earlier one in force.
  std::ofstream(path) << "not json";
  EXPECT_FALSE(bundle.loadFromFile(path));
  EXPECT_EQ(bundle.firstUrlScheme(), "first");
  // A URL type whose scheme list is empty gives no scheme, the same answer as before anything was
  // loaded.
  bundle.setInfo({{"CFBundleURLTypes", nlohmann::json::array({{{"CFBundleURLSchemes", nlohmann::json::array()}}})}});
  EXPECT_FALSE(bundle.firstUrlScheme());
}

TEST(Base64, DecodesSkippingCharactersOutsideTheAlphabet) {
  // Each character carries 6 bits. "QUI" holds 18, which is two bytes with two bits left over; a
  // lone "Q" holds 6, too few for a byte. In "Q Q" the space is skipped and "QQ" gives one byte.
  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"iVBO\nRw0K\r\nGgo=", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
      {"", {}},
      // Unpadded tails carry the whole bytes they hold; a lone character none.
      {"QUJDRA", {'A', 'B', 'C', 'D'}},
      {"QUI", {'A', 'B'}},
      {"Q", {}},
      // Decoding stops at the first "=".
      {"QQ==QUJD", {'A'}},
      {"Q Q", {'A'}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Base64::decode(text), expected) << '"' << text << '"';
  }
}

TEST(Log, SinksReceiveEveryLine) {
  Log log;
  test::LogCapture capture(log);
  log.write("SDK > one");
  log.write("SDK > two");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"SDK > one", "SDK > two"}));
}

// A line carrying text from outside (an address, a path) can neither forge a
// line nor drive a terminal: control characters and stray bytes come out as
// \xNN and the backslash doubled, on standard error as in every sink.
TEST(Log, EscapesControlCharactersInEveryLine) {
  // The length 8 keeps the NUL in its row. C2 9B is well-formed UTF-8 but encodes a C1 control, so
  // both bytes are escaped, while C2 A0, just past that range, passes unchanged. E2 80 lacks its
  // third byte and is escaped as stray bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"SDK > a\r\nSDK > forged", "SDK > a\\x0d\\x0aSDK > forged"},
      {"tab\tand \x1b[31mred", "tab\\x09and \\x1b[31mred"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"back\\slash \\x41", "back\\\\slash \\\\x41"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"C1 \xC2\x9B \xC2\xA0", "C1 \\xc2\\x9b \xC2\xA0"},
      {"stray \xFF, cut \xE2\x80", "stray \\xff, cut \\xe2\\x80"},
  };
  for (const auto& [line, shown] : cases) {
    // A new log for each row, so the capture holds that row's line and no earlier one.
    Log log;
    test::LogCapture capture(log);
    log.setStandardErrorEnabled(true);
    ::testing::internal::CaptureStderr();
    log.write(line);
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{shown});
    EXPECT_EQ(standardError, shown + "\n");
  }
}

}  // namespace
}  // namespace vantorix::platform
