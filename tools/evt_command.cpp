/*
 * Runs the command line of the event tool. run() hands the arguments to dispatch(), which finds
 * the command in the commandHelps() table, parses flags and checks the number of arguments before
 * any file is opened. decode(), check() and heatmap() then load the file, write their result and
 * list damages on the error stream. Each returns an exit status, while wrong usage and failures
 * travel as exceptions that run() turns into a message and exitFailure.
 */
#include "evt_command.h"

#include <charconv>
#include <exception>
#include <optional>
#include <string_view>

#include "event_file.h"
#include "event_file_checker.h"
#include "event_printer.h"
#include "game_event_reader.h"
#include "heatmap.h"
#include "input_event_reader.h"
#include "png_writer.h"
#include "touch_density.h"

namespace vantorix::evt {
namespace {

constexpr const char* program = "vantorix-evt";

// One entry per command: its name, its arguments, the rest of its usage line
// and what it does; the usage texts are made from these.
struct CommandHelp {
  const char* name;
  // Also sets how many positional arguments dispatch() demands, and names the missing one in its
  // message.
  std::vector<std::string> arguments;
  const char* flags;
  const char* about;
  const char* details = "";
};

// Built once on first use and never changed, so pointers to its entries, as held by UsageError,
// stay valid until the program ends.
const std::vector<CommandHelp>& commandHelps() {
  static const std::vector<CommandHelp> helps = {
      {"decode", {"FILE"}, "", "prints the events as JSON lines"},
      {"csv", {"FILE"}, "", "prints the events as CSV with a header row"},
      {"check", {"FILE"}, "", "checks the format and prints a one-line summary"},
      {"heatmap", {"FILE", "OUT.png"}, "[--width W] [--height H] [--screen WxH] [--density]",
       "pictures the touches of an input event file",
       "  --screen: the captured screen in points, whose shape the picture keeps (e.g. 390x844)\n"
       "  --density: where the fingers were as a density with its colour scale, instead of trails\n"
       "  trails break wherever the file cannot tell whether a touch ended\n"},
  };
  return helps;
}

constexpr const char* exitText = "exit status: 0 sound file, 1 damaged file, 2 usage or I/O error\n";

std::string usageLine(const CommandHelp& help) {
  std::string line = help.name;
  for (const auto& argument : help.arguments) line += " " + argument;
  // An empty string means no flags and adds no trailing space; the pointer must not be null.
  if (*help.flags) line += std::string(" ") + help.flags;
  return line;
}

// Null gives the overall help with every command; otherwise the help covers that one command.
std::string usage(const CommandHelp* help) {
  if (help) {
    return std::string("usage: ") + program + " " + usageLine(*help) + "\n  " + help->about + "\n" +
           help->details + exitText;
  }
  std::string text = std::string("usage: ") + program + " COMMAND [ARGUMENTS] [FLAGS]\ncommands:\n";
  for (const auto& each : commandHelps()) text += "  " + usageLine(each) + "\n      " + each.about + "\n";
  return text + "the kind of FILE is told by its header\n" + exitText + "\"" + program +
         " help COMMAND\" or \"COMMAND --help\" shows one command; --version shows the version.\n";
}

const CommandHelp* commandFor(std::string_view name) {
  for (const auto& help : commandHelps()) {
    if (name == help.name) return &help;
  }
  return nullptr;
}

// A side or screen that was not given stays unset, which lets dispatch() notice a flag used with
// the wrong command and lets heatmap() pass on that no size was asked for.
struct Arguments {
  std::vector<std::string> positional;
  bool density = false;
  bool help = false;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<std::pair<int, int>> screen;
};

// Wrong usage; `command` is the command it was meant for, when known.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message, const CommandHelp* command = nullptr)
      : std::runtime_error(message), command(command) {}
  const CommandHelp* command;
};

int parseSide(std::string_view name, std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12px" stops at the p and is refused, as are an empty text,
  // "+5" and a value too large for an int. "-5" parses but fails the range.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > Heatmap::maxSide) {
    throw UsageError(std::string(name) + " wants a whole number from 1 to " + std::to_string(Heatmap::maxSide) +
                     ", not \"" + std::string(text) + "\"");
  }
  return value;
}

std::pair<int, int> parseScreen(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) {
    throw UsageError("--screen wants WIDTHxHEIGHT, not \"" + std::string(text) + "\"");
  }
  // The split is at the first x: "390x844" gives 390 and 844. In "390x844x2" the second side is
  // "844x2", which parseSide() refuses, as it does the empty side of "x844".
  return {parseSide("--screen", text.substr(0, x)), parseSide("--screen", text.substr(x + 1))};
}

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  // Starts at 1 because args[0] is the command's name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (arg == "--density") {
      parsed.density = true;
      continue;
    }
    std::string_view name;
    for (std::string_view option : {"--width", "--height", "--screen"}) {
      // Takes both "--width 800" and "--width=800". The test for '=' keeps "--widths" from
      // matching, so it ends up as an unknown flag.
      if (arg == option || (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')) {
        name = option;
      }
    }
    if (name.empty()) {
      // Only a double dash marks an unknown flag; "-" or "-x" is taken as a positional argument.
      if (arg.size() > 1 && arg.starts_with("--")) throw UsageError("unknown flag " + std::string(arg));
      parsed.positional.emplace_back(arg);
      continue;
    }
    std::string_view value;
    // An argument longer than the option's name must have the '=' form here. "--width=" gives an
    // empty value, which the parsers refuse.
    if (arg.size() > name.size()) {
      value = arg.substr(name.size() + 1);
    } else {
      if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
      // Moves past the value so that the loop does not read it again as an argument. Whatever
      // follows is taken, so "--width --density" fails as a bad number.
      value = args[++i];
    }
    if (name == "--screen") {
      parsed.screen = parseScreen(value);
    } else {
      (name == "--width" ? parsed.width : parsed.height) = parseSide(name, value);
    }
  }
  return parsed;
}

void reportDamages(const std::string& path, const std::vector<EventDamage>& damages, std::ostream& err) {
  for (const auto& damage : damages) {
    err << program << ": " << path << ": offset " << damage.offset << ": " << damage.message << '\n';
  }
}

// Events go to `out` and damages to `err`, so the output can be piped on cleanly. Events that
// could be read are printed even when the file is damaged, and the status then tells of the
// damage.
int decode(const std::string& path, bool csv, std::ostream& out, std::ostream& err) {
  const auto file = EventFile::load(path);
  std::vector<EventDamage> damages;
  switch (file.kind()) {
    case EventFileKind::game: {
      auto list = GameEventReader::read(file);
      csv ? EventPrinter::writeCsv(list, out) : EventPrinter::writeJsonLines(list, out);
      damages = std::move(list.damages);
      break;
    }
    case EventFileKind::input: {
      auto list = InputEventReader::read(file);
      csv ? EventPrinter::writeCsv(list, out) : EventPrinter::writeJsonLines(list, out);
      damages = std::move(list.damages);
      break;
    }
    case EventFileKind::unknown:
      damages.push_back({0, file.headerProblem()});
      break;
  }
  reportDamages(path, damages, err);
  return damages.empty() ? EvtCommand::exitOk : EvtCommand::exitDamaged;
}

// The summary line is printed for a damaged file too, after its damages.
int check(const std::string& path, std::ostream& out, std::ostream& err) {
  const auto report = EventFileChecker::check(EventFile::load(path));
  reportDamages(path, report.damages, err);
  out << path << ": " << EventFileChecker::summary(report) << '\n';
  return report.ok() ? EvtCommand::exitOk : EvtCommand::exitDamaged;
}

int heatmap(const std::string& path, const std::string& picture, const Arguments& arguments, std::ostream& err) {
  const auto file = EventFile::load(path);
  if (file.kind() != EventFileKind::input) {
    err << program << ": " << path << ": "
        << (file.kind() == EventFileKind::game ? "a game event file has no touches to picture"
                                               : file.headerProblem())
        << '\n';
    // A game file is merely the wrong kind for this command, so it counts as a failure; an unknown
    // header counts as damage.
    return file.kind() == EventFileKind::game ? EvtCommand::exitFailure : EvtCommand::exitDamaged;
  }
  const auto list = InputEventReader::read(file);
  const auto [width, height] = Heatmap::canvasSize(list, arguments.width, arguments.height, arguments.screen);
  // The picture is made from the events that could be read, even if some records are damaged. An
  // exception here goes straight to run(), before the damages are listed.
  PngWriter::write(arguments.density ? TouchDensity(list, width, height).draw() : Heatmap::draw(list, width, height),
                   picture);
  reportDamages(path, list.damages, err);
  return list.damages.empty() ? EvtCommand::exitOk : EvtCommand::exitDamaged;
}

int dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) throw UsageError("no command given");
  std::string_view first = args[0];
  if (first == "--version") {
    out << program << " " << VANTORIX_VERSION << '\n';
    return EvtCommand::exitOk;
  }
  // Handled before the table is searched, since "help" is not an entry in it.
  if (first == "-h" || first == "--help" || first == "help") {
    if (args.size() == 1) {
      out << usage(nullptr);
      return EvtCommand::exitOk;
    }
    const CommandHelp* command = commandFor(args[1]);
    if (!command || args.size() > 2) throw UsageError("unknown command: " + args[1]);
    out << usage(command);
    return EvtCommand::exitOk;
  }
  const CommandHelp* command = commandFor(first);
  if (!command) throw UsageError("unknown command: " + args[0]);
  Arguments arguments;
  try {
    arguments = parseArguments(args);
  } catch (const UsageError& error) {
    // parseArguments() does not know the command, so the error is thrown again with it; run() then
    // shows that command's usage and not the overall one.
    throw UsageError(error.what(), command);
  }
  // Comes before the count of arguments, so "csv --help" works without a FILE. A bad flag on the
  // same line still fails first, in parsing.
  if (arguments.help) {
    out << usage(command);
    return EvtCommand::exitOk;
  }
  const auto& positional = arguments.positional;
  if (positional.size() < command->arguments.size()) {
    // The number given is the index of the first one missing: "heatmap touches" reports "missing
    // OUT.png".
    throw UsageError("missing " + command->arguments[positional.size()], command);
  }
  if (positional.size() > command->arguments.size()) {
    throw UsageError("unexpected argument " + positional[command->arguments.size()], command);
  }
  const std::string name = command->name;
  // The parser accepts these flags for every command, so the others must turn them down here
  // rather than ignore them.
  if (name != "heatmap" && (arguments.width || arguments.height || arguments.screen || arguments.density)) {
    throw UsageError("--width, --height, --screen and --density belong to heatmap", command);
  }
  if (name == "check") return check(positional[0], out, err);
  if (name == "heatmap") return heatmap(positional[0], positional[1], arguments, err);
  // Only decode and csv are left by now; a new table entry needs its own branch above or it would
  // be decoded as JSON lines.
  return decode(positional[0], name == "csv", out, err);
}

}  // namespace

int EvtCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    const int status = dispatch(args, out, err);
    // Buffered output may fail only when it is flushed, so the stream is tested after this. A
    // failed write outranks the command's own status.
    out.flush();
    if (!out) {
      err << program << ": cannot write the output\n";
      return exitFailure;
    }
    return status;
  } catch (const UsageError& error) {
    // UsageError and std::bad_alloc both derive from std::exception, so their handlers must stand
    // before the general one.
    err << program << ": " << (error.command ? std::string(error.command->name) + ": " : "") << error.what()
        << '\n'
        << usage(error.command);
  } catch (const std::bad_alloc&) {
    err << program << ": out of memory\n";
  } catch (const std::exception& error) {
    err << program << ": " << error.what() << '\n';
  }
  // All three handlers end up here.
  return exitFailure;
}

}  // namespace vantorix::evt
