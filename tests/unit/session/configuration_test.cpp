// Settings a host gives in code against the environment and the app
// information file, and what the log says about a file that cannot be used.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"
#include "platform/runtime/run_loop.h"
#include "support/log_capture.h"
#include "support/scoped_environment.h"
#include "support/temp_documents.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using platform::Bundle;
using platform::FileSystem;

// The stream is a temporary, destroyed at the end of its statement, so the text is flushed and the
// file closed before the path is handed out.
std::string writeFile(const test::TempDocuments& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir.file(name)) << text;
  return dir.file(name);
}

// The static class operations act on the process's kit: each test puts
// back what it set there, as a fresh process has it, and the environment as
// it found it.
class ConfigurationTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the variables set through environment are
  // still in place here.
  void TearDown() override {
    Bundle::main().setInfo(nlohmann::json::object());
    Bundle::main().setServiceBaseUrl(std::nullopt);
    Bundle::main().setUrlScheme(std::nullopt);
    VantorixSDK::setDocumentsDirectory("");
    VantorixSDK::setLogSink({});
  }

  test::ScopedEnvironment environment;
};

TEST_F(ConfigurationTest, CodeWinsOverTheEnvironmentWhichWinsOverTheAppInformation) {
  test::TempDocuments docs;
  environment.set("VANTORIX_SERVICE_BASE_URL", "https://from-environment.test");
  // The braces build CFBundleURLTypes as an array of one object, whose CFBundleURLSchemes is an
  // array of one name. No environment value competes for the scheme, so the file's is expected at
  // first.
  Bundle::main().setInfo({{"serviceBaseUrl", "https://from-file.test"},
                          {"CFBundleURLTypes", {{{"CFBundleURLSchemes", {"file-scheme"}}}}}});
  EXPECT_EQ(Bundle::main().serviceBaseUrl(), "https://from-environment.test");
  EXPECT_EQ(Bundle::main().firstUrlScheme(), "file-scheme");
  EXPECT_EQ(platform::Platform::process().documents().directory(), docs.path());  // VANTORIX_DOCUMENTS_DIR

  VantorixSDK::setServiceBaseUrl("https://from-code.test");
  VantorixSDK::setUrlScheme("code-scheme");
  const std::string chosen = docs.path() + "/chosen";
  VantorixSDK::setDocumentsDirectory(chosen);
  EXPECT_EQ(Bundle::main().serviceBaseUrl(), "https://from-code.test");
  EXPECT_EQ(Bundle::main().firstUrlScheme(), "code-scheme");
  EXPECT_EQ(platform::Platform::process().documents().directory(), chosen);
  // The test never creates this directory itself, so its presence shows that the kit did.
  EXPECT_TRUE(std::filesystem::is_directory(chosen));

  VantorixSDK::setDocumentsDirectory("");  // back to the environment
  EXPECT_EQ(platform::Platform::process().documents().directory(), docs.path());
}

TEST_F(ConfigurationTest, AnAppInformationFileThatCannotBeUsedIsNamedInOneLogLine) {
  test::TempDocuments dir;
  test::LogCapture log;
  // A marker to recognise the earlier information by after each file that is refused.
  Bundle::main().setInfo({{"kept", true}});
  // An empty problem means that the load must log nothing at all.
  struct Case {
    std::string path;
    bool loaded;
    std::string problem;
  };
  // The refused files come first, so the check for "kept" never depends on what a successful load
  // leaves behind. A directory stands for a path that exists but cannot be read as a file, and
  // bare.json shows that a file may load and still be complained about.
  const std::vector<Case> cases = {
      {dir.file("missing.json"), false, " does not exist"},
      {dir.path(), false, " cannot be read"},
      {writeFile(dir, "broken.json", "{\"CFBundleURLTypes\": ["), false, " is not valid JSON"},
      {writeFile(dir, "list.json", "[1, 2]"), false, " is not a JSON object"},
      {writeFile(dir, "bare.json", R"({"serviceBaseUrl": "https://x.test"})"), true,
       " declares no URL scheme (CFBundleURLTypes[0].CFBundleURLSchemes[0]); logins cannot succeed"},
      {writeFile(dir, "good.json", R"({"CFBundleURLTypes": [{"CFBundleURLSchemes": ["my-game"]}]})"), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    log.clear();
    EXPECT_EQ(VantorixSDK::loadAppInformationFile(c.path), c.loaded);
    if (c.problem.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      // Comparing the whole vector also fails on a second line, not just on a wrong one.
      EXPECT_EQ(log.lines(), std::vector<std::string>{"SDK > The app information file " + c.path + c.problem});
    }
    // A file that cannot be used leaves what was held before.
    if (!c.loaded) {
      EXPECT_EQ(Bundle::main().objectForInfoDictionaryKey("kept"), true);
    }
  }
  // Still holds the scheme of good.json, the last case in the list.
  EXPECT_EQ(Bundle::main().firstUrlScheme(), "my-game");
}

TEST_F(ConfigurationTest, TheLogSinkGetsEveryLineAndALaterSinkReplacesIt) {
  std::vector<std::string> first, second;
  // The line arrives as a view, so it is copied into a string to be kept beyond the call. The
  // sinks capture local vectors by reference and must be removed before those go out of scope.
  VantorixSDK::setLogSink([&](std::string_view line) { first.emplace_back(line); }, false);
  platform::Log::process().write("SDK > one");
  VantorixSDK::setLogSink([&](std::string_view line) { second.emplace_back(line); }, false);
  platform::Log::process().write("SDK > two");
  VantorixSDK::setLogSink({});
  // Neither vector may receive this line, which shows that the reset detached the second sink
  // without bringing back the first.
  platform::Log::process().write("SDK > three");
  EXPECT_EQ(first, std::vector<std::string>{"SDK > one"});
  EXPECT_EQ(second, std::vector<std::string>{"SDK > two"});
}

TEST_F(ConfigurationTest, RunOnMainThreadRunsTasksInOrderAtTheNextPump) {
  std::vector<int> ran;
  // The join comes before ran is looked at, so both tasks are queued by then and no lock is
  // needed. The empty vector shows that queuing ran nothing on the calling thread; the pump then
  // runs both tasks on the test's own thread.
  std::thread([&] {
    VantorixSDK::runOnMainThread([&] { ran.push_back(1); });
    VantorixSDK::runOnMainThread([&] { ran.push_back(2); });
  }).join();
  EXPECT_TRUE(ran.empty());
  VantorixSDK::pumpMainLoop();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace vantorix
