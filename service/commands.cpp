#include "commands.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>

#include "launch_url.h"
#include "service.h"
#include "service_server.h"

namespace vantorix::service {
namespace {

constexpr const char* kUsage =
    "usage: vantorix-service serve [--port N] [--host HOST] [--data DIR]\n"
    "       vantorix-service player add NAME          (password on standard input)\n"
    "       vantorix-service playtest new --player NAME --scheme SCHEME [--base-url URL]\n"
    "       vantorix-service playtest files ID\n"
    "settings flags for every command: --data DIR --secret-file FILE --base-url URL\n"
    "  --host HOST --port N --token-lifetime SECONDS --upload-lifetime SECONDS\n"
    "  --max-upload BYTES\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Parsed {
  std::vector<std::string> words;
  std::map<std::string, std::string> flags;
};

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
    } else {
      throw UsageError("--" + name + " needs a value");
    }
    parsed.flags[name] = value;
  }
  return parsed;
}

std::string takeFlag(Parsed& parsed, const std::string& name) {
  auto it = parsed.flags.find(name);
  if (it == parsed.flags.end() || it->second.empty()) {
    throw UsageError("--" + name + " is required");
  }
  std::string value = it->second;
  parsed.flags.erase(it);
  return value;
}

Settings settingsFrom(const Settings& defaults, const Parsed& parsed) {
  static const char* known[] = {"port",           "host",           "data",      "secret-file",
                                "base-url",       "token-lifetime", "upload-lifetime",
                                "max-upload"};
  for (const auto& [name, value] : parsed.flags) {
    if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
      throw UsageError("unknown flag --" + name);
    }
  }
  Settings settings = defaults;
  settings.applyFlags(parsed.flags);
  return settings;
}

int serve(const Settings& settings, std::ostream& out, std::ostream& err) {
  // Blocked before any thread starts, so every thread inherits the mask and
  // the signals wait for sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Service service(settings);
  ServiceServer server(service, &err);
  int port = server.bind(settings.host, settings.port);
  server.start();
  out << "listening on http://" << settings.host << ":" << port << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}

std::string readPassword(std::istream& in, std::ostream& err) {
  bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    err << "password: " << std::flush;
  } else {
    terminal = false;
  }
  std::string password;
  std::getline(in, password);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    err << "\n";
  }
  if (!password.empty() && password.back() == '\r') {
    password.pop_back();
  }
  return password;
}

int dispatch(Parsed& parsed, const Settings& defaults, std::istream& in, std::ostream& out,
             std::ostream& err) {
  const auto& w = parsed.words;
  if (w.size() == 1 && w[0] == "serve") {
    return serve(settingsFrom(defaults, parsed), out, err);
  }
  if (w.size() == 3 && w[0] == "player" && w[1] == "add") {
    Service service(settingsFrom(defaults, parsed));
    Player player = service.players().add(w[2], readPassword(in, err));
    out << "player " << player.name << " id " << player.id << "\n";
    return 0;
  }
  if (w.size() == 2 && w[0] == "playtest" && w[1] == "new") {
    std::string player = takeFlag(parsed, "player");
    std::string scheme = takeFlag(parsed, "scheme");
    if (!LaunchUrl::isValidScheme(scheme)) {
      throw UsageError("invalid URL scheme: " + scheme);
    }
    Service service(settingsFrom(defaults, parsed));
    PlaytestStart start = service.startPlaytest(player);
    out << LaunchUrl::build(scheme, start.launchToken, start.gameEventUrl, start.inputEventUrl,
                            start.recordingStartedAtMs)
        << "\n";
    err << "playtest " << start.playtest.id << " for player " << player << "\n";
    return 0;
  }
  if (w.size() == 3 && w[0] == "playtest" && w[1] == "files") {
    Service service(settingsFrom(defaults, parsed));
    if (!UploadStore::isValidPlaytestId(w[2]) || !service.playtests().find(w[2])) {
      err << "no playtest " << w[2] << "\n";
      return 1;
    }
    for (const char* stream : {"game", "input"}) {
      auto bytes = service.recordings().read(w[2], stream);
      out << stream << '\t' << service.recordings().location(w[2], stream) << '\t'
          << (bytes ? std::to_string(bytes->size()) : "-") << "\n";
    }
    return 0;
  }
  throw UsageError(w.empty() ? "no command given" : "unknown command");
}

}  // namespace

int Commands::run(const std::vector<std::string>& args, const Settings& defaults,
                  std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    Parsed parsed = parse(args);
    return dispatch(parsed, defaults, in, out, err);
  } catch (const UsageError& e) {
    err << "vantorix-service: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << "vantorix-service: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vantorix::service
