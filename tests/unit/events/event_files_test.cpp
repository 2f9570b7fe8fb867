// The two event files as written by emitGameEvent and emitInputEvent: their
// bytes, the "not configured" refusals, the input rate limit, failing files,
// a later initialisation, and many threads writing at once. Each test builds
// a kit of its own; the process's kit and the exported variables are left alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "events/input_record.h"
#include "events/outbox.h"
#include "facade/facade.h"
#include "platform/net/http_session.h"
#include "support/faulty_file_system.h"
#include "support/log_capture.h"
#include "support/test_kit.h"
#include "support/read_file.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using ::testing::ElementsAre;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Addresses that are never contacted: these tests stay well inside one upload pass.
const std::string kGameUrl = "http://127.0.0.1:9/game?X-Signature=secret";
const std::string kInputUrl = "http://127.0.0.1:9/input";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string le32(std::int32_t value) {
  auto word = static_cast<std::uint32_t>(value);
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
  return bytes;
}

std::string words(std::initializer_list<std::int32_t> values) {
  std::string bytes;
  for (auto v : values) bytes += le32(v);
  return bytes;
}

const std::string kGameHeader("GEV\n1\n", 6);
const std::string kInputHeader("INP\x02", 4);

// A disk that fills up, as the kernel gives it: `body` runs in a child
// process whose file-size limit it moves with `limitTo(bytes)` and lifts
// with `lift()`. True once the child has ended by itself; one that hangs
// (a lock held by a thread the fork left behind) is ended by an alarm.
class FileSizeLimit {
 public:
  static bool inChild(const std::function<void(FileSizeLimit&)>& body) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      ::alarm(30);
      std::signal(SIGXFSZ, SIG_IGN);
      FileSizeLimit limit;
      body(limit);
      ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void limitTo(std::uintmax_t bytes) {
    rlimit limit = _unlimited;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  void lift() { ::setrlimit(RLIMIT_FSIZE, &_unlimited); }

 private:
  FileSizeLimit() { ::getrlimit(RLIMIT_FSIZE, &_unlimited); }
  rlimit _unlimited{};
};

class EventFilesTest : public ::testing::Test {
 protected:
  // Configures a recording and waits until the upload worker, if it runs,
  // has finished its first pass and sleeps on the manual clock.
  void initialise(OptionalText game, OptionalText input, std::int64_t start) {
    sdk.initialiseEventsWithGameEventUrl(game, input, start);
    if (vars.startedEventThread) {
      ASSERT_TRUE(clock->waitForWaiters(1, 10s));
    }
  }
  std::int64_t now() { return clock->wallMilliseconds(); }
  std::string gamePath() { return own.file(vars.gameEventFilename.get().value_or("")); }
  std::string inputPath() { return own.file(vars.inputEventFilename.get().value_or("")); }
  std::set<std::string> eventFiles() {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(own.documents())) {
      // Each file's outbox entry beside it is not an event file.
      if (entry.path().extension() != ".outbox") names.insert(entry.path().filename().string());
    }
    return names;
  }

  test::TestKit own;
  test::ManualClock* const clock = &own.clock();
  test::LogCapture& log = own.log();
  Facade& kit = own.facade();
  const KitVariables& vars = kit.variables();
  VantorixSDK& sdk = kit.sdk();
};

TEST_F(EventFilesTest, WritersRefuseUntilTheirStreamIsConfigured) {
  // Before any initialisation.
  sdk.emitGameEvent("early", "boot");
  sdk.emitInputEvent({3, 0, 7, 1});
  EXPECT_THAT(log.lines(), ElementsAre("SDK > gameEvents not configured",
                                       "SDK > inputEvents not configured"));
  EXPECT_THAT(eventFiles(), IsEmpty());

  struct Case {
    const char* what;
    OptionalText game, input;
    std::int64_t startOffset;  // from now; negative start when absent
    bool gameWritten, inputWritten;
  };
  const Case cases[] = {
      {"only an input address", std::nullopt, kInputUrl, 0, false, true},
      {"only a game address, input empty", kGameUrl, "", 0, true, false},
      {"negative recording start", kGameUrl, kInputUrl, INT64_MIN, false, false},
      {"both addresses empty", "", "", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock->advance(1000ms);  // a fresh input burst for every case
    // What earlier cases wrote counts as delivered: handing it over would
    // upload it, and that upload's lines would land in this case's log.
    vars.hasUpdatedGameEvents = false;
    vars.hasUpdatedInputEvents = false;
    initialise(c.game, c.input, c.startOffset == INT64_MIN ? -1 : now() + c.startOffset);
    log.clear();
    vars.hasUpdatedGameEvents = false;
    vars.hasUpdatedInputEvents = false;
    const auto before = eventFiles();
    sdk.emitGameEvent("e", "n");
    sdk.emitInputEvent({3, 0, 7, 1});

    std::vector<std::string> expectedLog;
    if (!c.gameWritten) expectedLog.push_back("SDK > gameEvents not configured");
    if (!c.inputWritten) expectedLog.push_back("SDK > inputEvents not configured");
    EXPECT_EQ(log.lines(), expectedLog);
    EXPECT_EQ(vars.hasUpdatedGameEvents.load(), c.gameWritten);
    EXPECT_EQ(vars.hasUpdatedInputEvents.load(), c.inputWritten);
    EXPECT_EQ(eventFiles().size(), before.size() + c.gameWritten + c.inputWritten);
  }
}

TEST_F(EventFilesTest, GameEventFileIsHeaderThenOneLinePerEventWithItsTime) {
  const std::int64_t start = now();
  initialise(kGameUrl, std::nullopt, start);
  const std::string name = *vars.gameEventFilename.get();
  EXPECT_THAT(name, ::testing::MatchesRegex(
                        "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.evt"));
  EXPECT_FALSE(std::filesystem::exists(gamePath()));  // made by the first write, not here

  sdk.emitGameEvent("level started", "level");
  clock->advance(1500ms);
  sdk.emitGameEvent("coin", "pickup");
  // A device clock behind the recording start gives a negative time.
  clock->setWallTime(platform::Clock::WallTime(std::chrono::milliseconds(start - 250)));
  sdk.emitGameEvent("x", "y");

  EXPECT_EQ(readFile(gamePath()),
            "GEV\n1\n"
            "{\"a\": \"level started\", \"e\": \"level\", \"t\": 0}\n"
            "{\"a\": \"coin\", \"e\": \"pickup\", \"t\": 1500}\n"
            "{\"a\": \"x\", \"e\": \"y\", \"t\": -250}\n");
  EXPECT_TRUE(vars.hasUpdatedGameEvents);
  EXPECT_FALSE(vars.firstWriteToGameEventFile);
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(EventFilesTest, EventTextsAreEscapedSoEachEventIsOneAsciiJsonLine) {
  initialise(kGameUrl, std::nullopt, now());
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain text / stays: as it is {1}", "plain text / stays: as it is {1}"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\saves", "C:\\\\saves"},
      {"two\nlines\r", "two\\nlines\\r"},
      {std::string("tab\tbell\x07nul", 12) + '\0', "tab\\tbell\\u0007nul\\u0000"},
      {"caf\xC3\xA9", "caf\\u00e9"},
      {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
      {"bad \xFF byte", "bad \\ufffd byte"},
  };
  for (const Case& c : cases) sdk.emitGameEvent(c.text, c.text);

  const std::string file = readFile(gamePath());
  ASSERT_EQ(file.substr(0, 6), kGameHeader);
  for (unsigned char byte : file) ASSERT_LT(byte, 0x80);
  const auto lines = splitLines(file.substr(6));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].escaped);
    EXPECT_EQ(lines[i], "{\"a\": \"" + cases[i].escaped + "\", \"e\": \"" + cases[i].escaped +
                            "\", \"t\": 0}");
    auto parsed = nlohmann::json::parse(lines[i]);
    if (cases[i].escaped.find("ufffd") == std::string::npos) {
      EXPECT_EQ(parsed["a"], cases[i].text);
      EXPECT_EQ(parsed["e"], cases[i].text);
    }
  }
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(EventFilesTest, InputEventFileIsHeaderThenLittleEndianRecords) {
  const std::int64_t start = now();
  initialise(std::nullopt, kInputUrl, start);
  EXPECT_FALSE(std::filesystem::exists(inputPath()));

  struct Case {
    const char* what;
    std::int64_t at;  // ms after the start
    std::vector<std::int32_t> values;
    std::string record;
  };
  const Case cases[] = {
      // The overlay's two kinds, as its header names them, to the words the file holds.
      {"touch moved", 40, InputRecord::touchMoved(2, 32767, 65535, 1), words({40, 7, 0, 6, 2, 32767, 65535, 1})},
      {"touch ended", 75, InputRecord::touchEnded(2), words({75, 4, 0, 7, 2})},
      {"empty list: the time and a word count of one", 90, {}, words({90, 1})},
      {"clock behind the start", -5, {3, 0, 7, 0}, words({-5, 4, 0, 7, 0})},
  };
  std::string expected = kInputHeader;
  for (const Case& c : cases) {
    clock->setWallTime(platform::Clock::WallTime(std::chrono::milliseconds(start + c.at)));
    sdk.emitInputEvent(c.values);
    expected += c.record;
  }
  EXPECT_EQ(words({40, 7}).size(), 8u);
  EXPECT_EQ(cases[0].record.size(), 32u);
  EXPECT_EQ(cases[1].record.size(), 20u);
  EXPECT_EQ(readFile(inputPath()), expected);
  EXPECT_EQ(readFile(inputPath()).substr(0, 4), std::string("\x49\x4E\x50\x02"));
  EXPECT_TRUE(vars.hasUpdatedInputEvents);
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(EventFilesTest, InputRateLimitAcceptsFivePerBurstCountedFromTheLastAccepted) {
  initialise(std::nullopt, kInputUrl, now());
  const std::vector<std::int32_t> ended{3, 0, 7, 1};
  const std::size_t record = 4 * 5;
  auto records = [&] { return (readFile(inputPath()).size() - 4) / record; };

  for (int i = 0; i < 6; ++i) sdk.emitInputEvent(ended);
  EXPECT_EQ(records(), 5u);
  clock->advance(500ms);
  sdk.emitInputEvent(ended);  // refused; does not move the burst
  clock->advance(499ms);
  sdk.emitInputEvent(ended);  // 999 ms after the fifth: still refused
  EXPECT_EQ(records(), 5u);
  clock->advance(1ms);
  for (int i = 0; i < 6; ++i) sdk.emitInputEvent(ended);  // a new burst of five
  EXPECT_EQ(records(), 10u);
  EXPECT_EQ(vars.eventsSinceLastUpdate.load(), 5);
  EXPECT_EQ(vars.lastUpdated.load(), now());
  EXPECT_THAT(log.lines(), IsEmpty());  // refusals are silent
}

TEST_F(EventFilesTest, RemovedFileIsReportedAndNotMadeAgain) {
  initialise(kGameUrl, kInputUrl, now());
  sdk.emitGameEvent("a", "b");
  sdk.emitInputEvent({3, 0, 7, 1});
  std::filesystem::remove(gamePath());
  std::filesystem::remove(inputPath());
  vars.hasUpdatedGameEvents = false;
  vars.hasUpdatedInputEvents = false;

  sdk.emitGameEvent("c", "d");
  sdk.emitInputEvent({3, 0, 7, 1});
  EXPECT_THAT(log.lines(), ElementsAre("SDK > Failed to open file " + gamePath(),
                                       "SDK > Failed to open file " + inputPath()));
  EXPECT_FALSE(std::filesystem::exists(gamePath()));
  EXPECT_FALSE(std::filesystem::exists(inputPath()));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  EXPECT_FALSE(vars.hasUpdatedInputEvents);
}

// Something else may write the documents folder: a pipe that someone reads,
// or a link to a file elsewhere, left under an event file's name fails the
// write as a missing file does, and nothing reaches the reader or the file.
TEST_F(EventFilesTest, APipeOrALinkAtAnEventFilesNameIsNeverWritten) {
  initialise(kGameUrl, kInputUrl, now());
  sdk.emitGameEvent("a", "b");
  sdk.emitInputEvent({3, 0, 7, 1});
  test::TempDirectory elsewhere;
  const std::string target = (elsewhere / "target").string();
  std::ofstream(target) << "kept";
  std::filesystem::remove(gamePath());
  ASSERT_EQ(::mkfifo(gamePath().c_str(), 0600), 0);
  // With a reader waiting, the pipe opens for writing.
  const int reader = ::open(gamePath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::filesystem::remove(inputPath());
  std::filesystem::create_symlink(target, inputPath());
  vars.hasUpdatedGameEvents = false;
  vars.hasUpdatedInputEvents = false;

  sdk.emitGameEvent("c", "d");
  sdk.emitInputEvent({3, 0, 7, 1});
  EXPECT_THAT(log.lines(), ElementsAre("SDK > Failed to open file " + gamePath(),
                                       "SDK > Failed to open file " + inputPath()));
  char buffer[64];
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 0);  // no byte, and no writer left
  ::close(reader);
  EXPECT_EQ(readFile(target), "kept");
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  EXPECT_FALSE(vars.hasUpdatedInputEvents);
}

// A folder that fails every write must not flood the log: the run's first
// line as always, then at most one a second counting the failures since that
// line, and one when writes work again.
TEST_F(EventFilesTest, ARunOfFailedWritesLogsAtMostOneLineASecond) {
  initialise(kGameUrl, std::nullopt, now());
  sdk.emitGameEvent("a", "b");
  std::filesystem::remove(gamePath());
  const std::string failed = "SDK > Failed to open file " + gamePath();

  for (int i = 0; i < 1000; ++i) sdk.emitGameEvent("lost", "n");
  EXPECT_THAT(log.lines(), ElementsAre(failed));
  clock->advance(999ms);
  sdk.emitGameEvent("lost", "n");
  EXPECT_EQ(log.lines().size(), 1u);
  clock->advance(1ms);
  sdk.emitGameEvent("lost", "n");
  clock->advance(3s);
  sdk.emitGameEvent("lost", "n");
  std::ofstream(gamePath()) << kGameHeader;  // the file can be written again
  sdk.emitGameEvent("kept", "n");
  sdk.emitGameEvent("kept", "n");
  std::filesystem::remove(gamePath());
  sdk.emitGameEvent("lost", "n");  // a new run starts with its first line
  EXPECT_THAT(log.lines(),
              ElementsAre(failed, failed + " again: 1001 more writes failed since the last line",
                          failed + " again: 1 more write failed since the last line",
                          "SDK > Writing to file " + gamePath() + " works again after 1003 failed writes", failed));
}

TEST_F(EventFilesTest, UnwritableDocumentsDirectoryFailsEachWriteUntilItCanBeWritten) {
  initialise(kGameUrl, kInputUrl, now());
  // A directory below a plain file can never be made, not even by root.
  const std::string blocker = own.file("blocker");
  std::ofstream(blocker) << "x";
  ::setenv("VANTORIX_DOCUMENTS_DIR", (blocker + "/Documents").c_str(), 1);
  kit.platform().documents().setDirectory("");  // back to the environment, read again
  const std::string gameName = *vars.gameEventFilename.get();
  const std::string inputName = *vars.inputEventFilename.get();

  sdk.emitGameEvent("lost", "n");
  sdk.emitInputEvent({3, 0, 7, 1});
  EXPECT_THAT(log.lines(), ElementsAre("SDK > Failed to open file " + blocker + "/Documents/" + gameName,
                                       "SDK > Failed to open file " + blocker + "/Documents/" + inputName));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  EXPECT_FALSE(vars.hasUpdatedInputEvents);

  // Once the directory can be written, the next write makes the file whole.
  ::setenv("VANTORIX_DOCUMENTS_DIR", own.documents().c_str(), 1);
  kit.platform().documents().setDirectory("");
  clock->advance(1000ms);
  sdk.emitGameEvent("kept", "n");
  sdk.emitInputEvent({3, 0, 7, 1});
  EXPECT_EQ(readFile(gamePath()), kGameHeader + "{\"a\": \"kept\", \"e\": \"n\", \"t\": 1000}\n");
  EXPECT_EQ(readFile(inputPath()), kInputHeader + words({1000, 4, 0, 7, 1}));
  EXPECT_TRUE(vars.hasUpdatedGameEvents);
  EXPECT_TRUE(vars.hasUpdatedInputEvents);
}

TEST_F(EventFilesTest, ADocumentsDirectoryThatCouldNotBeMadeIsTriedAgainByTheNextWrite) {
  initialise(kGameUrl, kInputUrl, now());
  const std::string blocker = own.file("blocker");
  std::ofstream(blocker) << "x";
  kit.platform().documents().setDirectory(blocker + "/Documents");
  const std::string path = blocker + "/Documents/" + *vars.gameEventFilename.get();
  sdk.emitGameEvent("lost", "n");
  EXPECT_THAT(log.lines(), ElementsAre("SDK > Failed to open file " + path));

  // Nothing is set anew: the file in the way goes, and the next write makes
  // the directory and its file.
  std::filesystem::remove(blocker);
  sdk.emitGameEvent("kept", "n");
  EXPECT_EQ(readFile(path), kGameHeader + "{\"a\": \"kept\", \"e\": \"n\", \"t\": 0}\n");
}

TEST_F(EventFilesTest, WithNoDocumentsDirectoryAtAllNothingIsRecordedAndOneLineSaysWhatIsNeeded) {
  test::TempDirectory working("vantorix-cwd");
  test::ScopedEnvironment environment;
  environment.set("VANTORIX_DOCUMENTS_DIR", std::nullopt);
  environment.set("XDG_DATA_HOME", std::nullopt);
  environment.set("HOME", std::nullopt);
  environment.changeDirectory(working.path());
  kit.platform().documents().setDirectory("");
  initialise(kGameUrl, kInputUrl, now());
  for (int i = 0; i < 3; ++i) {
    sdk.emitGameEvent("lost", "n");
    sdk.emitInputEvent({3, 0, 7, i});
  }
  // The outbox's delivery thread looks for the folder too, and may be the
  // one that says it is missing: its line is in once it is done.
  kit.outbox().waitForDeliveriesForTesting();
  EXPECT_THAT(log.lines(), ElementsAre("SDK > No documents directory: events are not recorded until the host "
                                       "sets one with setDocumentsDirectory (C: the documents_directory "
                                       "option of vantorix_setup)"));
  EXPECT_TRUE(std::filesystem::is_empty(working.path()));
  EXPECT_FALSE(vars.hasUpdatedGameEvents);
  EXPECT_FALSE(vars.hasUpdatedInputEvents);
}

TEST_F(EventFilesTest, LaterInitialisationStartsNewFilesWithTheirHeaders) {
  const std::int64_t start = now();
  initialise(kGameUrl, kInputUrl, start);
  sdk.emitGameEvent("first", "run");
  sdk.emitInputEvent({3, 0, 7, 1});
  const std::string oldGame = gamePath(), oldInput = inputPath();
  const std::string oldGameBytes = readFile(oldGame), oldInputBytes = readFile(oldInput);

  clock->advance(200ms);
  initialise(kGameUrl, kInputUrl, start + 100);
  ASSERT_NE(gamePath(), oldGame);
  ASSERT_NE(inputPath(), oldInput);
  sdk.emitGameEvent("second", "run");
  sdk.emitInputEvent({3, 0, 7, 2});

  // Both writes succeed (the old files' last uploads may log their own lines).
  for (const auto& line : log.lines()) {
    EXPECT_THAT(line, Not(AnyOf(HasSubstr("not configured"), HasSubstr("Failed to open"))));
  }
  EXPECT_EQ(readFile(gamePath()), kGameHeader + "{\"a\": \"second\", \"e\": \"run\", \"t\": 100}\n");
  EXPECT_EQ(readFile(inputPath()), kInputHeader + words({100, 4, 0, 7, 2}));
  EXPECT_EQ(readFile(oldGame), oldGameBytes);
  EXPECT_EQ(readFile(oldInput), oldInputBytes);
}

TEST_F(EventFilesTest, SixteenThreadsWritingAtOnceLeaveEveryLineWholeAndCounted) {
  initialise(kGameUrl, std::nullopt, now());
  constexpr int kThreads = 16;
  constexpr int kEvents = 400;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Long, escaped texts make a torn or interleaved line easy to see.
        const std::string padding(150, static_cast<char>('a' + t));
        for (int i = 0; i < kEvents; ++i) {
          sdk.emitGameEvent(std::to_string(t) + ":" + std::to_string(i) + " \"" + padding + "\"\n",
                            "thread");
        }
      });
    }
  }
  const std::string file = readFile(gamePath());
  ASSERT_EQ(file.substr(0, 6), kGameHeader);
  const auto lines = splitLines(file.substr(6));
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kEvents});
  std::map<int, std::set<int>> seen;
  for (const auto& line : lines) {
    auto event = nlohmann::json::parse(line);  // throws on a torn line
    const std::string text = event["a"];
    const int t = std::stoi(text);
    const int i = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(text, std::to_string(t) + ":" + std::to_string(i) + " \"" +
                        std::string(150, static_cast<char>('a' + t)) + "\"\n");
    EXPECT_TRUE(seen[t].insert(i).second) << "duplicate " << text;
  }
  ASSERT_EQ(seen.size(), std::size_t{kThreads});
  for (auto& [t, indices] : seen) EXPECT_EQ(indices.size(), std::size_t{kEvents}) << t;
  EXPECT_THAT(log.lines(), IsEmpty());
}

// A disk that fills up part-way through an append. The child process gets a
// file-size limit just above what the file holds, so the next event is cut
// off after a few bytes; once the limit is lifted, writing goes on. The event
// that did not fit is lost, and the file around it stays readable.
TEST_F(EventFilesTest, AnAppendCutShortByAFullDiskLeavesTheFileWhole) {
  initialise(kGameUrl, kInputUrl, now());
  // The child must not find the outbox's thread holding a lock it needs.
  kit.outbox().waitForDeliveriesForTesting();
  struct Case {
    const char* what;
    std::function<void()> emit;
    std::function<std::string()> path;
    std::string header, event;
  };
  const Case cases[] = {
      {"game", [&] { sdk.emitGameEvent("padding padding", "n"); }, [&] { return gamePath(); }, kGameHeader,
       "{\"a\": \"padding padding\", \"e\": \"n\", \"t\": 0}\n"},
      {"input", [&] { sdk.emitInputEvent({3, 0, 7, 1}); }, [&] { return inputPath(); }, kInputHeader,
       words({0, 4, 0, 7, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.emit();
    const auto size = std::filesystem::file_size(c.path());
    ASSERT_TRUE(FileSizeLimit::inChild([&](FileSizeLimit& limit) {
      limit.limitTo(size + 3);
      c.emit();  // only three of its bytes fit
      limit.lift();
      c.emit();
    }));
    EXPECT_EQ(readFile(c.path()), c.header + c.event + c.event);
  }
}

// A full disk as the kernel gives it (a file-size limit, in a child process)
// and as a file system of the test's own gives it (no space after a few
// bytes) leave the same file, log lines and flags: here the first write of a
// fresh file fails while making it, and a later one part-way through its append.
TEST_F(EventFilesTest, AFullDiskGivesTheSameFileLinesAndFlagsWhetherRealOrInjected) {
  struct Outcome {
    std::string file;
    std::vector<std::string> lines;
    std::vector<std::pair<bool, bool>> flags;  // updated, first write still to come
  };
  // Four writes; `fail(bytes)` lets the next one take that many bytes beyond
  // the file's end before the disk is full, `lift()` frees the disk again.
  const auto run = [&](const std::function<void(std::uintmax_t)>& fail, const std::function<void()>& lift) {
    Outcome outcome;
    const auto emit = [&](const char* text) {
      sdk.emitGameEvent(text, "n");
      outcome.flags.emplace_back(vars.hasUpdatedGameEvents.load(), vars.firstWriteToGameEventFile.load());
    };
    fail(3);
    emit("a");  // the header does not fit
    lift();
    emit("b");
    fail(3);
    emit("c");  // three of its bytes fit
    lift();
    emit("d");
    outcome.lines = log.lines();
    return outcome;
  };
  const auto fileSize = [&] {
    std::error_code error;
    const auto size = std::filesystem::file_size(gamePath(), error);
    return error ? std::uintmax_t{0} : size;
  };

  initialise(kGameUrl, std::nullopt, now());
  // The child must not find the outbox's thread holding a lock it needs.
  kit.outbox().waitForDeliveriesForTesting();
  log.clear();
  Outcome real;
  {
    const std::string report = own.file("child-report.json");
    ASSERT_TRUE(FileSizeLimit::inChild([&](FileSizeLimit& limit) {
      const Outcome outcome =
          run([&](std::uintmax_t bytes) { limit.limitTo(fileSize() + bytes); }, [&] { limit.lift(); });
      std::ofstream(report) << nlohmann::json{{"lines", outcome.lines}, {"flags", outcome.flags}}.dump();
    }));
    const auto json = nlohmann::json::parse(readFile(report));
    real = {readFile(gamePath()), json["lines"].get<std::vector<std::string>>(),
            json["flags"].get<std::vector<std::pair<bool, bool>>>()};
  }

  initialise(kGameUrl, std::nullopt, now());
  log.clear();
  Outcome injected;
  {
    test::FaultyFileSystem fileSystem(kit.platform().documents());
    injected = run([&](std::uintmax_t bytes) { fileSystem.failNextWriteAfter(bytes); }, [] {});
    injected.file = readFile(gamePath());
  }

  for (const Outcome* outcome : {&real, &injected}) {
    SCOPED_TRACE(outcome == &real ? "real" : "injected");
    EXPECT_EQ(outcome->file, kGameHeader + "{\"a\": \"b\", \"e\": \"n\", \"t\": 0}\n" +
                                 "{\"a\": \"d\", \"e\": \"n\", \"t\": 0}\n");
    EXPECT_THAT(outcome->flags, ElementsAre(std::pair(false, true), std::pair(true, false),
                                            std::pair(true, false), std::pair(true, false)));
  }
  // The same lines, each about its own recording's file.
  ASSERT_EQ(real.lines.size(), 4u);
  const std::string realPath = real.lines[0].substr(std::string("SDK > Failed to open file ").size());
  const auto asInjected = [&](std::string line) {
    line.replace(line.find(realPath), realPath.size(), gamePath());
    return line;
  };
  std::vector<std::string> realLines;
  for (const auto& line : real.lines) realLines.push_back(asInjected(line));
  EXPECT_EQ(realLines, injected.lines);
  EXPECT_THAT(injected.lines, ElementsAre("SDK > Failed to open file " + gamePath(),
                                          "SDK > Writing to file " + gamePath() + " works again after 1 failed write",
                                          "SDK > Failed to open file " + gamePath(),
                                          "SDK > Writing to file " + gamePath() + " works again after 1 failed write"));
}

}  // namespace
}  // namespace vantorix
