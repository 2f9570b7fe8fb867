#pragma once

#include <optional>
#include <string>

namespace demo {

// The demo game's command line.
struct DemoOptions {
  bool headless = false;
  std::string script;
  int frames = -1;
  std::string screenshot;
  std::string loginScreenshot;
  int width = 390;
  int height = 844;
  bool skipValidation = false;
  double linger = 0.0;
  double hold = 0.0;
  std::string bundleInfo;
  std::optional<std::string> launchUrl;

  // False with `error` set when an option is unknown or its value is wrong.
  // --help prints the usage and ends the program.
  static bool parse(int argc, char** argv, DemoOptions& options, std::string& error);
  static const char* usage();
};

// One progress line on standard output, starting "demo_game: ".
void say(const std::string& line);

}  // namespace demo
