/*
 * Runs the service's command line in process, feeding it arguments and standard input and checking
 * its exit status, both output streams and what it leaves on disk. Where a running service
 * matters, a Service and a ServiceServer are opened over the same settings on a loopback port, so
 * a player, play-test or deletion made by a command is checked over HTTP, and uploads made over
 * HTTP are looked for in later commands. The output streams belong to the fixture and are emptied
 * at the start of a run, so a test must copy what it needs before it runs the next command.
 */
#include "commands.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "service.h"
#include "service_server.h"
#include "support/temp_directory.h"

namespace vantorix::service {
namespace {

// Turns "%26" into "&" and gives nullopt for a "%" without two hex digits after it, so "a%2" fails
// as a whole. A "+" passes through as it is and does not become a space.
std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The search goes on behind the text just put in, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Reads a launch URL the way the game's kit does: the three later keys are
// split off at their "&", the whole query is decoded once, each value once
// more, and a "+" is kept encoded.
std::map<std::string, std::string> readLikeTheKit(const std::string& url) {
  std::map<std::string, std::string> values;
  auto question = url.find('?');
  if (question == std::string::npos) {
    return values;
  }
  std::string query = url.substr(question + 1);
  // The split marks go in before anything is decoded. An "&" that is part of a value is still
  // "%26" at this point, so it cannot be taken for the start of a key.
  for (const char* key : {"recordingStartedAt", "gameEventUrl", "inputEventUrl"}) {
    replaceAll(query, std::string("&") + key, std::string("||") + key);
  }
  auto decoded = percentDecode(query);
  // One bad escape anywhere in the query loses all the values, not just the one it stands in.
  if (!decoded) {
    return values;
  }
  std::size_t start = 0;
  while (true) {
    auto end = decoded->find("||", start);
    // For the last component end is npos, and substr cuts the huge length down to what is left.
    std::string component = decoded->substr(start, end - start);
    auto eq = component.find('=');
    auto key = percentDecode(component.substr(0, eq));
    // Without a "=" eq is npos and eq + 1 wraps to 0, so the value would be the whole component.
    // The test of eq below drops such a component.
    auto value = percentDecode(component.substr(eq + 1));
    if (eq != std::string::npos && key && value) {
      replaceAll(*value, "+", "%2B");
      values[*key] = *value;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 2;
  }
  return values;
}

class ServiceCommandsTest : public ::testing::Test {
 protected:
  // The data directory is a name below the temporary root and is not made here, so a test can tell
  // from its absence that a command touched no data.
  void SetUp() override { _defaults.dataDir = _root / "data"; }

  // Gives back the exit status. The arguments start at the command, without a program name, and
  // the input stands for standard input, from which "player add" takes the password.
  int run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    _out.str("");
    _err.str("");
    return Commands::run(args, _defaults, in, _out, _err);
  }

  test::TempDirectory _root{"vcmd"};
  Settings _defaults;
  std::ostringstream _out;
  std::ostringstream _err;
};

TEST_F(ServiceCommandsTest, LaunchUrlOfANewPlaytestReadsBackAndWorksAgainstTheServer) {
  // The space, "&" and "+" are there to show that the password is taken literally. The newline
  // only ends the line: the login below succeeds without it.
  ASSERT_EQ(run({"player", "add", "alice"}, "s3cret & more+\n"), 0) << _err.str();
  // The ID is the 24 characters after the last space of the output, which leaves out the newline.
  std::string playerId = _out.str().substr(_out.str().rfind(' ') + 1, 24);

  Service service(_defaults);
  ServiceServer server(service);
  // Port 0 lets the system pick a free port. The bind has to come before "playtest new", because
  // the base URL given there contains the port.
  int port = server.bind("127.0.0.1", 0);
  server.start();
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  ASSERT_EQ(run({"playtest", "new", "--player", "alice", "--scheme", "demo-game", "--base-url",
                 base}),
            0)
      << _err.str();
  std::string url = _out.str().substr(0, _out.str().find('\n'));
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  ASSERT_EQ(url.rfind("demo-game://validate?launchToken=", 0), 0u) << url;

  auto values = readLikeTheKit(url);
  // The reference stays good while later lookups add keys, since a std::map does not move its
  // elements.
  const std::string& token = values["launchToken"];
  ASSERT_EQ(token.size(), 48u);
  // Characters 24 to 47 of the token are the player's ID.
  EXPECT_EQ(token.substr(24, 24), playerId);
  // Printable ASCII without the space, because the token travels as the value of a header.
  for (char c : token) {
    EXPECT_TRUE(c >= 0x21 && c <= 0x7E);
  }
  // The bound is in milliseconds and lies in September 2020. A time in seconds, about a thousand
  // times smaller, would fail here.
  EXPECT_GT(std::stoll(values["recordingStartedAt"]), 1'600'000'000'000LL);
  std::string game = values["gameEventUrl"];
  std::string input = values["inputEventUrl"];
  ASSERT_EQ(game.rfind(base + "/u/", 0), 0u) << game;
  ASSERT_NE(input.find("/input?expires="), std::string::npos) << input;
  ASSERT_NE(game.find("&sig="), std::string::npos) << game;

  httplib::Client client("127.0.0.1", port);
  auto checked = client.Get("/m/launch/project/validate", {{"Authorization", token}});
  ASSERT_TRUE(checked);
  EXPECT_EQ(nlohmann::json::parse(checked->body).at("valid"), true);
  auto login = client.Post("/m/launch/project/auth/ios",
                           R"({"username":"alice","password":"s3cret & more+","urlScheme":"demo-game"})",
                           "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(nlohmann::json::parse(login->body).at("authed"), true);

  std::string body = "line one\nline two\n";
  for (const std::string& address : {game, input}) {
    // The client already holds host and port, so only the path and query are passed on.
    auto res = client.Put(address.substr(base.size()).c_str(), body, "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << address;
  }

  // The ID stands between "/u/" and "/game". With a base of 21 characters it starts at 24; a
  // "/game" found at 56 gives 56 - 21 - 3 = 32 characters.
  std::string playtest = game.substr(base.size() + 3, game.find("/game") - base.size() - 3);
  ASSERT_EQ(run({"playtest", "files", playtest}), 0) << _err.str();
  std::string path = (_root / "data" / "uploads" / playtest / "game").string();
  // A row is name, path and size in bytes, parted by tabs; the size here is 18.
  EXPECT_NE(_out.str().find("game\t" + path + "\t" + std::to_string(body.size()) + "\n"),
            std::string::npos)
      << _out.str();
}

TEST_F(ServiceCommandsTest, OperatorsListAndDeleteWhatTheServiceHolds) {
  // Bob is added before alice, so alice coming first in the list shows an order by name and not by
  // creation.
  ASSERT_EQ(run({"player", "add", "bob"}, "pw\n"), 0) << _err.str();
  ASSERT_EQ(run({"player", "add", "alice"}, "pw\n"), 0) << _err.str();
  ASSERT_EQ(run({"player", "list"}), 0) << _err.str();
  const std::string players = _out.str();
  ASSERT_EQ(players.rfind("alice\t", 0), 0u) << players;
  EXPECT_NE(players.find("\nbob\t"), std::string::npos) << players;
  ASSERT_EQ(run({"player", "remove", "bob"}), 0) << _err.str();
  ASSERT_EQ(run({"player", "list"}), 0);
  EXPECT_EQ(_out.str().find("bob"), std::string::npos) << _out.str();

  Service service(_defaults);
  ServiceServer server(service);
  const int port = server.bind("127.0.0.1", 0);
  server.start();
  // The order matters: the one to be deleted is started last and is therefore expected first in
  // the list.
  PlaytestStart kept = service.startPlaytest("alice");
  PlaytestStart deleted = service.startPlaytest("alice");
  httplib::Client client("127.0.0.1", port);
  // The t values run from 0 to 2500, which the list below has to show as 2.500.
  const std::string game = "GEV\n1\n{\"a\": \"\", \"e\": \"x\", \"t\": 0}\n{\"a\": \"\", \"e\": \"x\", \"t\": 2500}\n";
  for (const auto& start : {kept, deleted}) {
    // Whatever host the upload URL names, only its part from "/u/" on is sent, to the server of
    // this test.
    ASSERT_EQ(client.Put(start.gameEventUrl.substr(start.gameEventUrl.find("/u/")), game, "application/octet-stream")->status,
              200);
  }
  // Has to come after the uploads and before the list, whose last two columns are expected to be
  // filled in.
  server.refresher().refreshAll();

  ASSERT_EQ(run({"playtest", "list", "--player", "alice"}), 0) << _err.str();
  // Newest first; the two may have been made in different seconds.
  const std::regex line("([0-9a-f]{32})\talice\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t1\t2\\.500\n");
  const std::string listed = _out.str();
  std::vector<std::string> ids;
  for (std::sregex_iterator it(listed.begin(), listed.end(), line), end; it != end; ++it) ids.push_back((*it)[1]);
  EXPECT_EQ(ids, (std::vector<std::string>{deleted.playtest.id, kept.playtest.id})) << listed;
  // The iterator above silently skips text that does not match. Taking the matching rows away must
  // leave nothing, so a row of another form fails here.
  EXPECT_EQ(std::regex_replace(listed, line, ""), "") << listed;
  // Bob was removed above. Listing for an unknown name is an empty success, while "playtest new"
  // for one fails with status 1.
  ASSERT_EQ(run({"playtest", "list", "--player", "bob"}), 0);
  EXPECT_EQ(_out.str(), "");

  ASSERT_EQ(run({"playtest", "delete", deleted.playtest.id}), 0) << _err.str();
  EXPECT_EQ(_out.str(), "deleted playtest " + deleted.playtest.id + "\n");
  EXPECT_FALSE(std::filesystem::exists(_root / "data" / "uploads" / deleted.playtest.id));
  EXPECT_TRUE(std::filesystem::exists(_root / "data" / "uploads" / kept.playtest.id / "game"));
  // Asks the running server, so it shows that a deletion made by a separate command takes effect
  // there without a restart.
  auto check = [&](const std::string& token) {
    auto res = client.Get("/m/launch/project/validate", {{"Authorization", token}});
    return nlohmann::json::parse(res->body).at("valid").get<bool>();
  };
  EXPECT_FALSE(check(deleted.launchToken));
  EXPECT_TRUE(check(kept.launchToken));
  auto again = client.Put(deleted.gameEventUrl.substr(deleted.gameEventUrl.find("/u/")), game, "application/octet-stream");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404) << "the kit's outbox gives up on it";
  // The refused upload must not bring the deleted directory back.
  EXPECT_FALSE(std::filesystem::exists(_root / "data" / "uploads" / deleted.playtest.id));
  ASSERT_EQ(run({"playtest", "list"}), 0);
  EXPECT_EQ(_out.str().find(deleted.playtest.id), std::string::npos);
  // Unlike bob, who had none and could be removed, alice still has the kept play-test.
  EXPECT_EQ(run({"player", "remove", "alice"}), 1) << "a player with play-tests stays";
}

TEST_F(ServiceCommandsTest, HelpIsShownForEveryWayOfAskingForIt) {
  struct Case {
    std::vector<std::string> args;
    const char* shows;      // a line only this help has
    const char* notShown;   // a line it must not have
  };
  // General help has no forbidden line except where a single command is asked for. Help for one
  // command must leave the others out, whether the word help comes first or the flag comes last.
  const Case cases[] = {
      {{"--help"}, "  playtest files ID\n", nullptr},
      {{"-h"}, "  serve [--port N]", nullptr},
      {{"help"}, "  player add NAME\n", nullptr},
      {{"playtest", "--help"}, "  playtest new --player NAME", nullptr},
      {{"help", "serve"}, "usage: vantorix-service serve [--port N]", "player add"},
      {{"serve", "--help"}, "usage: vantorix-service serve [--port N]", "player add"},
      {{"player", "add", "-h"}, "usage: vantorix-service player add NAME\n", "serve"},
      {{"help", "playtest", "new"}, "usage: vantorix-service playtest new --player NAME", "files"},
      {{"playtest", "files", "--help"}, "usage: vantorix-service playtest files ID\n", "serve"},
      {{"help", "help"}, "usage: vantorix-service help [COMMAND]\n", "player add"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), 0) << _err.str();
    EXPECT_NE(_out.str().find(c.shows), std::string::npos) << _out.str();
    // Expected in the general help and in that of single commands alike.
    EXPECT_NE(_out.str().find("--secret-file FILE"), std::string::npos) << _out.str();
    if (c.notShown) {
      EXPECT_EQ(_out.str().find(c.notShown), std::string::npos) << _out.str();
    }
    EXPECT_EQ(_err.str(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(_root / "data")) << "help touches no data";
}

TEST_F(ServiceCommandsTest, VersionIsTheProjectsAndTouchesNoData) {
  EXPECT_EQ(run({"--version"}), 0) << _err.str();
  // regex_match has to cover the whole output, so any further line would fail.
  EXPECT_TRUE(std::regex_match(_out.str(), std::regex("vantorix-service [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << _out.str();
  EXPECT_EQ(_err.str(), "");
  EXPECT_NE(run({"--version", "serve"}), 0) << "the version takes no command with it";
  EXPECT_FALSE(std::filesystem::exists(_root / "data"));
}

TEST_F(ServiceCommandsTest, WrongUsageFailsWithAMessageThatNamesTheProblem) {
  struct Case {
    std::vector<std::string> args;
    // 2 for wrong usage, 1 for a well-formed command that cannot be carried out.
    int status;
    std::string message;  // the first line of standard error
  };
  // Needed by the cases below: one adds the same name again, others must get past the player to
  // the next problem.
  ASSERT_EQ(run({"player", "add", "alice"}, "pw\n"), 0);
  // The cases share one data directory, so those that fail must leave nothing behind: had "player
  // add bob carol" made a bob, the later "no player named bob" would not come.
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"dance"}, 2, "unknown command: dance"},
      {{"help", "dance"}, 2, "unknown command: dance"},
      {{"player"}, 2, "player: missing subcommand (add, list, remove)"},
      {{"player", "add"}, 2, "player add: missing NAME"},
      {{"player", "add", "bob", "carol"}, 2, "player add: unexpected argument carol"},
      {{"playtest", "files"}, 2, "playtest files: missing ID"},
      {{"playtest", "files", "x", "--colour", "red"}, 2, "playtest files: unknown flag --colour"},
      {{"serve", "--port"}, 2, "--port needs a value"},
      {{"serve", "--colour"}, 2, "unknown flag --colour"},
      {{"playtest", "list", "--player"}, 2, "--player needs a value"},
      {{"playtest", "new", "--scheme", "demo"}, 2, "playtest new: missing --player"},
      {{"playtest", "new", "--player", "alice"}, 2, "playtest new: missing --scheme"},
      {{"playtest", "new", "--player", "alice", "--scheme", "1&x"}, 2,
       "playtest new: invalid URL scheme: 1&x"},
      {{"playtest", "new", "--player", "bob", "--scheme", "demo"}, 1, "no player named bob"},
      {{"player", "add", "alice"}, 1, "a player with this name exists already"},
      {{"serve", "--port", "99999"}, 2, "serve: invalid value for port: 99999"},
      {{"player", "remove", "bob"}, 1, "no player named bob"},
      {{"playtest", "delete", "abc"}, 1, "no playtest abc"},
      {{"playtest", "files", "abc"}, 1, "no playtest abc"},
      {{"playtest", "files", "../data"}, 1, "no playtest ../data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A password is supplied throughout, so adding alice again fails for her name and not for want
    // of input.
    EXPECT_EQ(run(c.args, "pw\n"), c.status);
    // Only the first line is compared; more text may follow it.
    EXPECT_EQ(_err.str().substr(0, _err.str().find('\n')), "vantorix-service: " + c.message);
    EXPECT_EQ(_out.str(), "");
  }
  EXPECT_EQ(run({"player", "add", "carol"}, "\n"), 1) << "an empty password is refused";
}

TEST_F(ServiceCommandsTest, BaseUrlIsOnlyHttpOrHttps) {
  ASSERT_EQ(run({"player", "add", "alice"}, "pw\n"), 0);
  struct Case {
    const char* url;
    bool taken;
  };
  // The scheme is matched without regard to case, and a host without spaces has to follow it. An
  // empty value counts as a bad one, not as a flag left out.
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},
      {"https://play.example/", true},
      {"HTTPS://play.example", true},
      {"ftp://play.example", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"play.example", false},
      {"http://", false},
      {"http://play example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    int status = run({"playtest", "new", "--player", "alice", "--scheme", "demo", "--base-url", c.url});
    if (c.taken) {
      EXPECT_EQ(status, 0) << _err.str();
      EXPECT_NE(_out.str().find("gameEventUrl="), std::string::npos);
    } else {
      EXPECT_EQ(status, 2) << "a bad value is wrong usage";
      EXPECT_EQ(_out.str(), "");
      EXPECT_EQ(_err.str().rfind("vantorix-service: playtest new: invalid value for base-url: ", 0), 0u)
          << _err.str();
    }
  }
}

TEST_F(ServiceCommandsTest, ATakenPortIsNamedAndNotShared) {
  Service service(_defaults);
  ServiceServer first(service);
  int port = first.bind("127.0.0.1", 0);
  // A second server on the same port would take a share of its connections.
  ServiceServer second(service);
  // The first server is only bound, not started, so the bind alone must be enough to keep the
  // port.
  EXPECT_THROW(second.bind("127.0.0.1", port), std::runtime_error);

  // A plain listener, so that serve fails even if it asked for a shared port.
  int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system for a free one, which getsockname reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(plain, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(plain, reinterpret_cast<sockaddr*>(&address), &length);
  std::string taken = std::to_string(ntohs(address.sin_port));
  // The port is in range but cannot be had, so this is status 1, where 99999 above is wrong usage
  // and gives 2.
  EXPECT_EQ(run({"serve", "--port", taken}), 1);
  EXPECT_EQ(_err.str(), "vantorix-service: cannot listen on 127.0.0.1:" + taken + "\n");
  ::close(plain);
}

}  // namespace
}  // namespace vantorix::service
