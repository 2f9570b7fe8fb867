/*
 * Turns the command line and the environment into one call of Commands::run, whose result is the
 * exit status; a std::exception is printed and gives 1.
 */
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "settings.h"

int main(int argc, char** argv) {
  using vantorix::service::Commands;
  using vantorix::service::Settings;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    Settings defaults = Settings::fromEnvironment([](const char* name) { return std::getenv(name); });
    return Commands::run(args, defaults, std::cin, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vantorix-service: " << e.what() << "\n";
    return 1;
  }
}
