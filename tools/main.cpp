/*
 * Hands the arguments, minus the program name, to the command and returns its result as the exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "evt_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vantorix::evt::EvtCommand::run(args, std::cout, std::cerr);
}
