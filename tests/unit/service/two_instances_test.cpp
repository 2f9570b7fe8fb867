// Two `serve` processes on one PostgreSQL server and one object store, as
// behind a load balancer: whatever one instance was told, the other knows,
// and killing one mid-play-test loses nothing. The kit's requests are made
// as the kit makes them, over loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "commands.h"
#include "service.h"
#include "support/object_store.h"
#include "support/postgres_server.h"
#include "support/read_file.h"
#include "support/temp_directory.h"

// POSIX leaves it to the program to declare this variable; ServeProcess copies it to build the
// child's environment.
extern char** environ;

namespace vantorix::service {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOperatorPassword = "two instances, one truth";
constexpr const char* kPlayerPassword = "alice's long password";

// Base64 by hand: each three bytes form one 24-bit chunk, cut into four 6-bit table indexes, and
// '=' fills the places that have no byte behind them. "Hi" gives the chunk 0x486900, the indexes
// 18, 6 and 36, and so "SGk=".
std::string basic(const std::string& credentials) {
  static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < credentials.size(); i += 3) {
    // The cast to unsigned char keeps a byte above 127 from being sign-extended over the other
    // bits of the chunk.
    std::uint32_t chunk = static_cast<unsigned char>(credentials[i]) << 16;
    if (i + 1 < credentials.size()) chunk |= static_cast<unsigned char>(credentials[i + 1]) << 8;
    if (i + 2 < credentials.size()) chunk |= static_cast<unsigned char>(credentials[i + 2]);
    out += table[(chunk >> 18) & 63];
    out += table[(chunk >> 12) & 63];
    out += i + 1 < credentials.size() ? table[(chunk >> 6) & 63] : '=';
    out += i + 2 < credentials.size() ? table[chunk & 63] : '=';
  }
  return "Basic " + out;
}

// One `vantorix-service serve` with the settings in its environment, as an
// operator would start it; its log goes to a file.
class ServeProcess {
 public:
  // Returns only once the child has printed its first line on standard output, since the port is
  // read from that line; throws, with the log's text, when the line is not the expected one.
  ServeProcess(const std::map<std::string, std::string>& settings, const std::filesystem::path& log)
      : _log(log) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
    // The pointers refer into the strings of environment, so they are taken only after its last
    // push_back; a later one could reallocate the vector and leave them dangling.
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = VANTORIX_SERVICE_PROGRAM;
    std::string serve = "serve";
    char* argv[] = {program.data(), serve.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start " + program);
    }
    // "listening on http://127.0.0.1:PORT"
    std::string line;
    // The parent has already closed its copy of the write end, so a child that exits without
    // printing ends this loop by end of file instead of blocking it.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
      throw std::runtime_error("serve did not start: " + test::readFile(log));
    }
    _port = std::stoi(line.substr(colon + 1));
  }
  ~ServeProcess() { end(SIGTERM); }

  // Waits for the child after signalling it, so the process is gone when this returns. Setting
  // _pid to -1 makes a second call, such as the destructor's after a SIGKILL, do nothing, and the
  // guard keeps -1 from reaching kill, where it would address every process the user may signal.
  void end(int signal) {
    if (_pid > 0) {
      ::kill(_pid, signal);
      ::waitpid(_pid, nullptr, 0);
      _pid = -1;
    }
  }
  int port() const { return _port; }
  // Reads the file afresh at each call, so it also works after the process has ended.
  std::string log() const { return test::readFile(_log); }

 private:
  std::filesystem::path _log;
  pid_t _pid = -1;
  int _port = 0;
};

// False stands for a failed connection as well as for a refusal. The body is parsed only after a
// 200 and must equal the expected object exactly, with no further fields.
bool valid(int port, const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/m/launch/project/validate", {{"Authorization", token}});
  return res && res->status == 200 && nlohmann::json::parse(res->body) == nlohmann::json({{"valid", true}});
}

bool authed(int port) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/m/launch/project/auth/ios",
                         nlohmann::json{{"username", "alice"}, {"password", kPlayerPassword},
                                        {"urlScheme", "demo"}}
                             .dump(),
                         "application/json");
  return res && res->status == 200 && nlohmann::json::parse(res->body) == nlohmann::json({{"authed", true}});
}

// The kit's upload: the whole file to its presigned address.
void upload(const std::string& url, const std::string& body) {
  const auto hostEnd = url.find('/', url.find("://") + 3);
  httplib::Client client(url.substr(0, hostEnd));
  auto res = client.Put(url.substr(hostEnd), body, "application/octet-stream");
  // A fatal assertion in a helper returns from the helper only; the calling test is marked failed
  // but goes on.
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
}

httplib::Result review(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  return client.Get(path, {{"Authorization", basic(std::string("operator:") + kOperatorPassword)}});
}

TEST(TwoInstances, ShareEverythingThroughTheDatabaseAndTheStoreAndSurviveAKill) {
  // Declared ahead of the processes and therefore destroyed after them, so the store outlives the
  // instances that use it.
  test::ObjectStore store;
  const std::string database = test::PostgresServer::shared().newDatabase();
  test::TempDirectory root("vtwo");
  // The instances differ only in their data directory. Port 0 has the system pick a free port,
  // which is why ServeProcess must learn it from the output.
  auto settingsFor = [&](const std::string& name) {
    return std::map<std::string, std::string>{
        {"VANTORIX_SERVICE_DATA", (root / name).string()},
        {"VANTORIX_SERVICE_DATABASE", database},
        {"VANTORIX_SERVICE_PORT", "0"},
        {"VANTORIX_SERVICE_STORE", "s3"},
        {"VANTORIX_SERVICE_S3_ENDPOINT", store.endpoint()},
        {"VANTORIX_SERVICE_S3_REGION", store.region()},
        {"VANTORIX_SERVICE_S3_BUCKET", store.bucket()},
        {"VANTORIX_SERVICE_S3_CREDENTIALS_FILE", store.credentialsFile().string()},
        {"VANTORIX_SERVICE_OPERATOR_PASSWORD", kOperatorPassword},
        {"VANTORIX_SERVICE_INDEX_REFRESH", "1"},
    };
  };
  // Gives code in this test process the settings of an instance without touching the real
  // environment. The returned pointers refer into variables, which lives until fromEnvironment has
  // returned.
  auto commandSettings = [&](const std::string& name) {
    const auto variables = settingsFor(name);
    return Settings::fromEnvironment([&variables](const char* variable) -> const char* {
      auto it = variables.find(variable);
      return it == variables.end() ? nullptr : it->second.c_str();
    });
  };
  ServeProcess one(settingsFor("one"), root / "one.log");
  ServeProcess two(settingsFor("two"), root / "two.log");

  // A player added beside the first, a play-test made beside the second.
  std::istringstream password(std::string(kPlayerPassword) + "\n");
  std::ostringstream out, err;
  ASSERT_EQ(Commands::run({"player", "add", "alice"}, commandSettings("one"), password, out, err), 0)
      << err.str();
  // Runs in this process beside the served instance, and stays alive because the deletion check at
  // the end reads through it.
  Service second(commandSettings("two"));
  PlaytestStart start = second.startPlaytest("alice");

  // The kit is admitted by the first and uploads its first files.
  EXPECT_TRUE(valid(one.port(), start.launchToken));
  EXPECT_TRUE(authed(one.port()));
  const std::string game = "GEV\n1\n{\"a\": \"start\", \"e\": \"level\", \"t\": 100}\n";
  upload(start.gameEventUrl, game);
  auto read = review(two.port(), "/review/playtests/" + start.playtest.id + "/game.evt");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, game) << "read back through the second";

  // The first dies mid-play-test; the second answers for it.
  one.end(SIGKILL);
  // SIGKILL cannot be caught, so the first had no chance to save anything on its way out, and
  // end() has already reaped it.
  EXPECT_TRUE(valid(two.port(), start.launchToken));
  EXPECT_TRUE(authed(two.port()));
  // The two times give the length expected on the page, 61100 - 100 = 61000 ms, and the two event
  // lines give its count of 2. The upload sends the whole file again, so the earlier text is
  // repeated.
  const std::string longer = game + "{\"a\": \"end\", \"e\": \"level\", \"t\": 61100}\n";
  upload(start.gameEventUrl, longer);
  upload(start.inputEventUrl, std::string("INP\x02", 4));
  EXPECT_EQ(review(two.port(), "/review/playtests/" + start.playtest.id + "/game.evt")->body, longer);

  // The second's refresh finds what the kit stored past it.
  std::string page;
  // Polls for about 20 seconds at most, 200 rounds with a pause of 100 ms. On a timeout the last
  // page is kept, so the expectations below fail with its text.
  for (int i = 0; i < 200; ++i) {
    page = review(two.port(), "/review/")->body;
    // The closing quote is part of the search, so a longer number that merely starts with these
    // digits does not match.
    if (page.find("data-size=\"" + std::to_string(longer.size()) + "\"") != std::string::npos &&
        page.find("data-stream=\"input\" data-status=\"whole\"") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_THAT(page, HasSubstr("data-stream=\"game\" data-status=\"whole\" data-size=\"" +
                              std::to_string(longer.size()) + "\" data-events=\"2\""));
  EXPECT_THAT(page, HasSubstr("<td class=\"length\" data-ms=\"61000\">"));

  // Deleted through the second: the token stops admitting, the objects go.
  std::istringstream none;
  // Only out is cleared; err keeps the text of both commands for the search for secrets at the
  // end.
  out.str("");
  ASSERT_EQ(Commands::run({"playtest", "delete", start.playtest.id}, commandSettings("two"), none,
                          out, err),
            0)
      << err.str();
  EXPECT_FALSE(valid(two.port(), start.launchToken));
  EXPECT_FALSE(second.recordings().read(start.playtest.id, "game"));
  EXPECT_THAT(review(two.port(), "/review/")->body, Not(HasSubstr(start.playtest.id)));

  const std::string databasePassword = test::PostgresServer::shared().password();
  for (const auto& log : {one.log(), two.log(), err.str()}) {
    EXPECT_THAT(log, Not(HasSubstr(databasePassword)));
    EXPECT_THAT(log, Not(HasSubstr(store.secretKey())));
  }
}

}  // namespace
}  // namespace vantorix::service
