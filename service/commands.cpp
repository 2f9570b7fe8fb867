#include "commands.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>
#include <stdexcept>

#include "database.h"
#include "launch_url.h"
#include "service.h"
#include "service_server.h"

namespace vantorix::service {
namespace {

// One entry per command: its words, its arguments, the rest of its usage line
// and what it does.
struct CommandHelp {
  // The fixed words that select the command; the user's arguments follow them, so for "playtest
  // get" the first argument is word 2.
  std::vector<std::string> words;
  // Placeholders for the required arguments. Their number is enforced, and the placeholder itself
  // is what the error names when one is missing.
  std::vector<std::string> arguments;
  // Printed only. A flag is accepted because a branch of `dispatch` takes it or `Settings::isFlag`
  // knows it, not because it stands here.
  const char* flags;
  const char* about;
};

const std::vector<CommandHelp>& commandHelps() {
  static const std::vector<CommandHelp> helps = {
      {{"serve"}, {}, "[--port N] [--host HOST] [--data DIR]",
       "answers the kit, takes uploads and serves the review page until SIGINT or SIGTERM"},
      {{"migrate"}, {}, "[--database URL]",
       "brings the database's schema up to date (serve and every command also do)"},
      {{"player", "add"}, {"NAME"}, "", "adds a player; the password is the first line of standard input"},
      {{"player", "list"}, {}, "", "lists the players: name, id"},
      {{"player", "remove"}, {"NAME"}, "",
       "removes a player without play-tests, with its password and launch tokens"},
      {{"playtest", "new"}, {}, "--player NAME --scheme SCHEME [--base-url URL]",
       "prints the launch URL of a new play-test"},
      {{"playtest", "list"}, {}, "[--player NAME]",
       "lists the play-tests, newest first: id, player, created, files received, length"},
      {{"playtest", "files"}, {"ID"}, "", "lists what a play-test has received"},
      {{"playtest", "get"}, {"ID", "STREAM"}, "",
       "writes what a play-test's game or input stream holds to standard output"},
      {{"playtest", "delete"}, {"ID"}, "",
       "deletes a play-test: its files, its launch tokens and its upload addresses"},
      {{"help"}, {}, "[COMMAND]", "shows the usage of every command, or of one"},
  };
  return helps;
}

constexpr const char* kSettingsHelp =
    "settings flags for every command: --data DIR --database URL --secret-file FILE\n"
    "  --base-url URL --host HOST --port N --token-lifetime SECONDS\n"
    "  --upload-lifetime SECONDS --max-upload BYTES --index-refresh SECONDS\n"
    "  --store disk|s3 --s3-endpoint URL --s3-region REGION --s3-bucket NAME\n"
    "  --s3-prefix PREFIX --s3-credentials-file FILE --operator-password-file FILE\n"
    "  --review-from-anywhere yes|no\n"
    "  --public-host NAME --trusted-proxy ADDRESS (each may be given again)\n"
    "the database is postgresql://USER:PASSWORD@HOST:PORT/NAME, sqlite:PATH or a\n"
    "  path (default: DIR/service.sqlite3); also VANTORIX_SERVICE_DATABASE\n"
    "the review page (/review/) needs an operator password of 12 characters or more, from\n"
    "  VANTORIX_SERVICE_OPERATOR_PASSWORD or --operator-password-file (mode 0600)\n";

std::string usageLine(const CommandHelp& help) {
  std::string line;
  for (const auto& word : help.words) {
    line += word + " ";
  }
  for (const auto& argument : help.arguments) {
    line += argument + " ";
  }
  line += help.flags;
  // An entry without flags would otherwise end in the space put after its last word or argument.
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line;
}

std::string usage(const CommandHelp* help) {
  if (help) {
    return "usage: vantorix-service " + usageLine(*help) + "\n  " + help->about + "\n" +
           kSettingsHelp;
  }
  std::string text = "usage: vantorix-service COMMAND [ARGUMENTS] [FLAGS]\ncommands:\n";
  for (const auto& each : commandHelps()) {
    text += "  " + usageLine(each) + "\n      " + each.about + "\n";
  }
  return text + kSettingsHelp +
         "\"vantorix-service help COMMAND\" or \"COMMAND --help\" shows one command; --version shows\n"
         "the version.\n";
}

// Wrong usage; `command` is the command it was meant for, when known.
struct UsageError : std::runtime_error {
  UsageError(const std::string& message, const CommandHelp* command = nullptr)
      : std::runtime_error(message), command(command) {}
  // Points into the static table, so it is still valid when `run` catches the error; null leads to
  // the general usage.
  const CommandHelp* command;
};

// The command the words name, when they begin with one.
const CommandHelp* commandFor(const std::vector<std::string>& words) {
  for (const auto& help : commandHelps()) {
    // The size test comes first because `std::equal` reads as many words as the entry has, past
    // the end of a shorter command line.
    if (words.size() >= help.words.size() &&
        std::equal(help.words.begin(), help.words.end(), words.begin())) {
      return &help;
    }
  }
  return nullptr;
}

// The flags some commands take besides the settings.
bool isCommandFlag(const std::string& name) { return name == "player" || name == "scheme"; }

// `words` keeps the order typed, with flags removed from between them, so flags may stand before,
// between or after the words.
struct Parsed {
  std::vector<std::string> words;
  std::map<std::string, std::string> flags;
  bool help = false;
};

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      parsed.words.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else if (Settings::isFlag(name) || isCommandFlag(name)) {
      throw UsageError("--" + name + " needs a value");
    } else {
      throw UsageError("unknown flag --" + name);
    }
    auto& flag = parsed.flags[name];
    flag = flag.empty() || !Settings::isRepeatable(name) ? value : flag + "," + value;
  }
  return parsed;
}

// Removes the flag as it returns it, so that `settingsFrom` does not reject it as unknown. An
// empty value, as in "--player=", counts as missing.
std::string takeFlag(Parsed& parsed, const std::string& name, const CommandHelp& command) {
  auto it = parsed.flags.find(name);
  if (it == parsed.flags.end() || it->second.empty()) {
    throw UsageError("missing --" + name, &command);
  }
  std::string value = it->second;
  parsed.flags.erase(it);
  return value;
}

Settings settingsFrom(const Settings& defaults, const Parsed& parsed, const CommandHelp& command) {
  for (const auto& [name, value] : parsed.flags) {
    if (!Settings::isFlag(name)) {
      throw UsageError("unknown flag --" + name, &command);
    }
  }
  Settings settings = defaults;
  try {
    settings.applyFlags(parsed.flags);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what(), &command);
  }
  return settings;
}

int serve(const Settings& settings, std::ostream& out, std::ostream& err) {
  Service service(settings);
  ServiceServer server(service, &err);
  int port = server.bind(settings.host, settings.port);
  // Blocked before the server's threads start, so every thread inherits the
  // mask and the signals wait for sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  server.start();
  out << "listening on http://" << settings.host << ":" << port << std::endl;
  // A play-test made without --base-url points its uploads at the default port.
  if (settings.baseUrl.empty() && port != Settings{}.port) {
    out << "play-tests for this service: playtest new --base-url http://" << settings.host << ":" << port
        << std::endl;
  }
  if (server.servesReviewPage()) {
    out << "review page at http://" << settings.host << ":" << port << "/review/" << std::endl;
  }
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}

// Reads one line. Echo is switched off only when `in` is the real standard input and a terminal; a
// pipe or another stream is read without a prompt. The prompt goes to `err`, which keeps `out` for
// results.
std::string readPassword(std::istream& in, std::ostream& err) {
  bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    err << "password: " << std::flush;
  } else {
    // Also reached when the terminal's state could not be read: there is then nothing valid to
    // restore below.
    terminal = false;
  }
  std::string password;
  std::getline(in, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the line is ended here.
    err << "\n";
  }
  // `getline` drops only the "\n"; a line ending in "\r\n" would leave the "\r" as part of the
  // password.
  if (!password.empty() && password.back() == '\r') {
    password.pop_back();
  }
  return password;
}

// "2026-12-18T18:32:16Z".
std::string isoTime(std::int64_t unixSeconds) {
  time_t time = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  char text[32];
  if (!gmtime_r(&time, &parts) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return std::to_string(unixSeconds);
  }
  return text;
}

// Milliseconds as seconds with three decimals: "90.250".
std::string seconds(std::int64_t milliseconds) {
  std::string fraction = std::to_string(milliseconds % 1000);
  return std::to_string(milliseconds / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

// The command the words name, with its arguments counted; throws UsageError
// naming what is missing or unexpected.
const CommandHelp& commandOf(const std::vector<std::string>& words) {
  const CommandHelp* command = commandFor(words);
  if (!command) {
    if (words.empty()) {
      throw UsageError("no command given");
    }
    // Nothing matched, so see whether the first word at least begins a two-word command:
    // "playtest" alone is answered with "missing subcommand (new, files, get)", while "playtest
    // foo" is an unknown command.
    std::vector<std::string> subcommands;
    for (const auto& help : commandHelps()) {
      if (help.words.size() > 1 && help.words[0] == words[0]) {
        subcommands.push_back(help.words[1]);
      }
    }
    if (words.size() == 1 && !subcommands.empty()) {
      std::string names;
      for (const auto& subcommand : subcommands) {
        names += (names.empty() ? "" : ", ") + subcommand;
      }
      throw UsageError(words[0] + ": missing subcommand (" + names + ")");
    }
    throw UsageError("unknown command: " + joined(words));
  }
  // Cannot wrap, since a match means there are at least as many words as the entry has. For
  // "playtest get ID" it is 3 - 2 = 1, so `arguments[1]`, STREAM, is reported missing; for "player
  // add a b" it is 2 and word 3, "b", is unexpected.
  std::size_t given = words.size() - command->words.size();
  if (given < command->arguments.size()) {
    throw UsageError("missing " + command->arguments[given], command);
  }
  if (given > command->arguments.size()) {
    throw UsageError("unexpected argument " + words[command->words.size() + command->arguments.size()],
                     command);
  }
  return *command;
}

int dispatch(Parsed& parsed, const Settings& defaults, std::istream& in, std::ostream& out,
             std::ostream& err) {
  auto& w = parsed.words;
  if (!w.empty() && w[0] == "help") {
    parsed.help = true;
    w.erase(w.begin());
  }
  if (parsed.help) {
    const CommandHelp* command = commandFor(w);
    bool group = w.size() == 1 && std::any_of(commandHelps().begin(), commandHelps().end(),
                                              [&](const CommandHelp& h) { return h.words[0] == w[0]; });
    if (!command && !w.empty() && !group) {
      throw UsageError("unknown command: " + joined(w));
    }
    out << usage(command);
    return 0;
  }
  const CommandHelp& command = commandOf(w);
  const std::string& name = joined(command.words);
  if (name == "serve") {
    return serve(settingsFrom(defaults, parsed, command), out, err);
  }
  if (name == "player add") {
    Service service(settingsFrom(defaults, parsed, command));
    Player player = service.players().add(w[2], readPassword(in, err));
    out << "player " << player.name << " id " << player.id << "\n";
    return 0;
  }
  if (name == "playtest new") {
    std::string player = takeFlag(parsed, "player", command);
    std::string scheme = takeFlag(parsed, "scheme", command);
    if (!LaunchUrl::isValidScheme(scheme)) {
      throw UsageError("invalid URL scheme: " + scheme, &command);
    }
    Service service(settingsFrom(defaults, parsed, command));
    PlaytestStart start = service.startPlaytest(player);
    out << LaunchUrl::build(scheme, start.launchToken, start.gameEventUrl, start.inputEventUrl,
                            start.recordingStartedAtMs)
        << "\n";
    err << "playtest " << start.playtest.id << " for player " << player << "\n";
    return 0;
  }
  if (name == "migrate") {
    const Settings settings = settingsFrom(defaults, parsed, command);
    auto db = Database::open(settings.databaseLocation());
    int ran = db->migrate();
    out << "schema version " << Database::newestSchemaVersion() << " (" << ran
        << (ran == 1 ? " step" : " steps") << " run) in " << Database::masked(settings.databaseLocation())
        << "\n";
    return 0;
  }
  if (name == "player list") {
    Service service(settingsFrom(defaults, parsed, command));
    for (const auto& player : service.players().list()) {
      out << player.name << '\t' << player.id << "\n";
    }
    return 0;
  }
  if (name == "player remove") {
    Service service(settingsFrom(defaults, parsed, command));
    service.players().remove(w[2]);
    out << "removed player " << w[2] << "\n";
    return 0;
  }
  if (name == "playtest list") {
    PlaytestQuery query;
    if (parsed.flags.count("player")) {
      query.match = PlaytestQuery::Match::exactPlayer;
      query.player = takeFlag(parsed, "player", command);
    }
    Service service(settingsFrom(defaults, parsed, command));
    for (const auto& listed : service.playtests().listing(query)) {
      out << listed.playtest.id << '\t' << listed.playerName << '\t'
          << isoTime(listed.playtest.createdAt) << '\t' << listed.files.size() << '\t'
          << seconds(listed.playtest.lengthMs) << "\n";
    }
    return 0;
  }
  if (name == "playtest delete") {
    Service service(settingsFrom(defaults, parsed, command));
    service.deletePlaytest(w[2]);
    out << "deleted playtest " << w[2] << "\n";
    return 0;
  }
  if (name != "playtest files" && name != "playtest get") {
    throw std::logic_error("no action for " + name);
  }
  Service service(settingsFrom(defaults, parsed, command));
  if (!UploadStore::isValidPlaytestId(w[2]) || !service.playtests().find(w[2])) {
    throw std::runtime_error("no playtest " + w[2]);
  }
  if (name == "playtest get") {
    if (!UploadStore::isValidStream(w[3])) {
      throw UsageError("no stream " + w[3] + " (game or input)", &command);
    }
    auto bytes = service.recordings().read(w[2], w[3]);
    if (!bytes) {
      throw std::runtime_error("nothing received yet for " + service.recordings().location(w[2], w[3]));
    }
    out << *bytes << std::flush;
    return 0;
  }
  for (const char* stream : {"game", "input"}) {
    auto bytes = service.recordings().read(w[2], stream);
    out << stream << '\t' << service.recordings().location(w[2], stream) << '\t'
        << (bytes ? std::to_string(bytes->size()) : "-") << "\n";
  }
  return 0;
}

}  // namespace

int Commands::run(const std::vector<std::string>& args, const Settings& defaults,
                  std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    if (args.size() == 1 && args[0] == "--version") {
      out << "vantorix-service " << VANTORIX_VERSION << "\n";
      return 0;
    }
    Parsed parsed = parse(args);
    return dispatch(parsed, defaults, in, out, err);
  } catch (const UsageError& e) {
    err << "vantorix-service: " << (e.command ? joined(e.command->words) + ": " : "") << e.what()
        << "\n"
        << usage(e.command);
    return 2;
  } catch (const std::exception& e) {
    err << "vantorix-service: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vantorix::service
