/*
 * Reads a script with one step per line, such as "12 tap 195 567", into a list ordered by frame.
 * load reads the file and hands its text to parse, which stops at the first bad line and returns
 * nothing, so a script is accepted whole or not at all.
 */
#include "session_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace demo {

std::optional<SessionScript> SessionScript::load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto script = parse(text.str(), error);
  if (!script) error = path + ": " + error;
  return script;
}

std::optional<SessionScript> SessionScript::parse(const std::string& text, std::string& error) {
  // "key" maps to Backspace only as a starting point; its case below reads the key's name and
  // switches to Return when needed.
  static const std::map<std::string, Kind> kinds = {
      {"down", Kind::Down}, {"move", Kind::Move}, {"up", Kind::Up},   {"tap", Kind::Tap},
      {"type", Kind::Type}, {"key", Kind::Backspace}, {"url", Kind::Url}, {"screenshot", Kind::Screenshot}};
  SessionScript script;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;  // blank or a comment
    std::istringstream words(line);
    Step step;
    std::string command;
    if (!(words >> step.frame)) {
      error = "line " + std::to_string(number) + ": a step begins with its frame number";
      return std::nullopt;
    }
    auto bad = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (step.frame < 0) return bad("frames count from 0");
    if (!(words >> command) || !kinds.count(command)) return bad("unknown command '" + command + "'");
    step.kind = kinds.at(command);
    switch (step.kind) {
      case Kind::Down:
      case Kind::Move:
      case Kind::Up:
        if (!(words >> step.finger >> step.x >> step.y)) return bad(command + " needs FINGER X Y");
        break;
      case Kind::Tap:
        if (!(words >> step.x >> step.y)) return bad("tap needs X Y");
        break;
      case Kind::Backspace: {
        std::string key;
        words >> key;
        if (key == "return") {
          step.kind = Kind::Return;
        } else if (key != "backspace") {
          return bad("key is backspace or return");
        }
        break;
      }
      case Kind::Type:
      case Kind::Url:
      case Kind::Screenshot: {
        std::string rest;
        // Skips leading blanks and then takes the rest of the line, so inner spaces survive. With
        // nothing left, `rest` stays empty and is refused below.
        std::getline(words >> std::ws, rest);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.pop_back();
        if (rest.empty()) return bad(command + " needs its text");
        step.text = rest;
        break;
      }
      default:
        break;
    }
    if (!std::isfinite(step.x) || !std::isfinite(step.y)) return bad("positions are numbers");
    script._steps.push_back(std::move(step));
  }
  // The sort is stable so that steps of the same frame keep their file order; otherwise an "up"
  // could be played before its "down".
  std::stable_sort(script._steps.begin(), script._steps.end(),
                   [](const Step& a, const Step& b) { return a.frame < b.frame; });
  return script;
}

}  // namespace demo
