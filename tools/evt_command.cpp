/*
 * Runs one command line from its arguments to an exit status. run wraps dispatch, which parses the
 * options, checks that they fit the command and hands over to decode, check or heatmap. Those load
 * the file, send their results to out or to a picture, report damage on err and return a status.
 * Usage and loading errors travel as exceptions up to run, which turns them into a message and the
 * failure status.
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

namespace vantorix::evt {
namespace {

constexpr const char* program = "vantorix-evt";

constexpr const char* usageText =
    "usage: vantorix-evt decode FILE       events as JSON lines\n"
    "       vantorix-evt csv FILE          events as CSV with a header row\n"
    "       vantorix-evt check FILE        check the format and print a summary\n"
    "       vantorix-evt heatmap FILE OUT.png [--width W] [--height H] [--screen WxH]\n"
    "                                      picture the touches of an input event file;\n"
    "                                      --screen: the captured screen in points, whose\n"
    "                                      shape the picture keeps (e.g. 390x844)\n"
    "exit status: 0 sound file, 1 damaged file, 2 usage or I/O error\n";

// Unset optionals tell a side that was not given from one that was, so Heatmap::canvasSize can
// fill it in. The command word itself is not among the positionals.
struct Arguments {
  std::vector<std::string> positional;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<std::pair<int, int>> screen;
};

// A type of its own, so that run can print the usage text after the message for wrong arguments
// and not for other errors.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int parseSide(std::string_view name, std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text such as 12px, and the error code covers empty text and
  // numbers too big for int. -5 parses, but then fails the range test.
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
  // Splits at the first x: 390x844 gives 390 and 844. In 390x844x2 the second part is 844x2, which
  // parseSide rejects.
  return {parseSide("--screen", text.substr(0, x)), parseSide("--screen", text.substr(x + 1))};
}

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  // Starts at 1 because args[0] is the command.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name;
    for (std::string_view option : {"--width", "--height", "--screen"}) {
      // Accepts --width 300 and --width=300. The character after the name must be =, so --widths
      // matches nothing and ends as an unknown option.
      if (arg == option || (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=')) {
        name = option;
      }
    }
    if (name.empty()) {
      if (arg.size() > 1 && arg.starts_with("--")) throw UsageError("unknown option " + std::string(arg));
      parsed.positional.emplace_back(arg);
      continue;
    }
    std::string_view value;
    if (arg.size() > name.size()) {
      value = arg.substr(name.size() + 1);
    } else {
      if (i + 1 >= args.size()) throw UsageError(std::string(name) + " wants a value");
      // Takes the next argument whatever it looks like: in --width --height 5 the value is
      // --height, which parseSide rejects. Advancing i keeps the value from being read again as a
      // positional.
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
  // Comes after the readable events, which are output even when the file is damaged.
  reportDamages(path, damages, err);
  return damages.empty() ? EvtCommand::exitOk : EvtCommand::exitDamaged;
}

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
    // A game file is the wrong kind for this command, hence failure; a file with no known header
    // counts as damaged, as in decode and check.
    return file.kind() == EventFileKind::game ? EvtCommand::exitFailure : EvtCommand::exitDamaged;
  }
  const auto list = InputEventReader::read(file);
  const auto [width, height] = Heatmap::canvasSize(list, arguments.width, arguments.height, arguments.screen);
  // Drawn from the records that could be read, so a damaged input file still gives a picture along
  // with status 1.
  PngWriter::write(Heatmap::draw(list, width, height), picture);
  reportDamages(path, list.damages, err);
  return list.damages.empty() ? EvtCommand::exitOk : EvtCommand::exitDamaged;
}

int dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& command = args[0];
  // Tested before the options are parsed, so help works whatever follows it.
  if (command == "-h" || command == "--help" || command == "help") {
    out << usageText;
    return EvtCommand::exitOk;
  }
  const auto arguments = parseArguments(args);
  const auto& positional = arguments.positional;
  const bool sized = arguments.width || arguments.height || arguments.screen;
  if (command == "decode" || command == "csv" || command == "check") {
    if (positional.size() != 1) throw UsageError(command + " wants one FILE");
    if (sized) throw UsageError("--width, --height and --screen belong to heatmap");
    if (command == "check") return check(positional[0], out, err);
    return decode(positional[0], command == "csv", out, err);
  }
  if (command == "heatmap") {
    if (positional.size() != 2) throw UsageError("heatmap wants FILE and OUT.png");
    return heatmap(positional[0], positional[1], arguments, err);
  }
  throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

int EvtCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    const int status = dispatch(args, out, err);
    // Buffered output may fail only when it is flushed, so the stream is tested afterwards; a
    // failed write replaces even a status of damaged.
    out.flush();
    if (!out) {
      err << program << ": cannot write the output\n";
      return exitFailure;
    }
    return status;
  } catch (const UsageError& error) {
    // The specific handlers must precede std::exception, a base class of both, or it would catch
    // them first.
    err << program << ": " << error.what() << '\n' << usageText;
  } catch (const std::bad_alloc&) {
    err << program << ": out of memory\n";
  } catch (const std::exception& error) {
    err << program << ": " << error.what() << '\n';
  }
  return exitFailure;
}

}  // namespace vantorix::evt
