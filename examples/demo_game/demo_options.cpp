/*
 * Turns the command line into a DemoOptions, one argument at a time, and supplies the usage text
 * and the progress printer. parse writes into the caller's struct as it goes, so after a false
 * return earlier fields stay changed and `error` holds the reason. A repeated option overwrites
 * its earlier value, but a second launch URL is refused.
 */
#include "demo_options.h"

#include <cstdio>
#include <cstdlib>

namespace demo {

const char* DemoOptions::usage() {
  return "usage: demo_game [options] [LAUNCH_URL]\n"
         "  --headless              draw offscreen, no display needed\n"
         "  --script FILE           play the scripted session in FILE\n"
         "  --frames N              stop after N frames (60 a second; headless default: the script's\n"
         "                          last frame + 30, or 120)\n"
         "  --screenshot FILE       write a picture of the last frame to FILE\n"
         "  --login-screenshot FILE write a picture of the login screen, as last shown, to FILE\n"
         "  --size WxH              screen size in points (default 390x844)\n"
         "  --skip-validation       do not ask the session service to admit the player\n"
         "  --linger SECONDS        after the last frame, send what is not uploaded yet and\n"
         "                          wait for the answers, for at most SECONDS\n"
         "  --bundle-info FILE      the app's information (URL scheme, serviceBaseUrl) as JSON\n"
         "  --hold SECONDS          at the end, keep the window open for SECONDS (or until closed)\n";
}

void say(const std::string& line) {
  std::printf("demo_game: %s\n", line.c_str());
  // Flushed per line so that a program reading through a pipe sees progress as it happens.
  std::fflush(stdout);
}

bool DemoOptions::parse(int argc, char** argv, DemoOptions& options, std::string& error) {
  // Takes the next argument, whatever it looks like, and moves the caller's index past it so that
  // the loop does not parse it again. Null means the arguments ran out and `error` is set.
  auto value = [&](int& i) -> const char* {
    if (i + 1 >= argc) {
      error = std::string(argv[i]) + " needs a value";
      return nullptr;
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* v = nullptr;
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--skip-validation") {
      options.skipValidation = true;
    } else if (arg == "--script" || arg == "--screenshot" || arg == "--login-screenshot" || arg == "--bundle-info") {
      if (!(v = value(i))) return false;
      (arg == "--script"       ? options.script
       : arg == "--screenshot" ? options.screenshot
       : arg == "--bundle-info" ? options.bundleInfo
                                : options.loginScreenshot) = v;
    } else if (arg == "--frames") {
      if (!(v = value(i))) return false;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      // A leftover character rejects "12x", and an empty value parses as 0 and fails the sign
      // test. The upper limit keeps the cast to int exact.
      if (*end || n <= 0 || n > 10'000'000) {
        error = "--frames takes a positive number";
        return false;
      }
      options.frames = static_cast<int>(n);
    } else if (arg == "--linger" || arg == "--hold") {
      if (!(v = value(i))) return false;
      char* end = nullptr;
      double s = std::strtod(v, &end);
      // Written as a negated comparison so that NaN is refused too; `s < 0.0` would let it
      // through.
      if (*end || !(s >= 0.0) || s > 86400.0) {
        error = arg + " takes seconds";
        return false;
      }
      (arg == "--linger" ? options.linger : options.hold) = s;
    } else if (arg == "--size") {
      if (!(v = value(i))) return false;
      if (std::sscanf(v, "%dx%d", &options.width, &options.height) != 2 || options.width < 100 ||
          options.height < 100 || options.width > 4096 || options.height > 4096) {
        error = "--size takes WxH, each 100 to 4096";
        return false;
      }
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage(), stdout);
      // Exits at once, so arguments after --help are not examined, while a bad one before it is
      // still reported.
      std::exit(0);
    } else if (arg.rfind("--", 0) == 0) {
      // Searching from position 0 makes this a prefix test. An argument with a single dash, other
      // than -h, goes on to be taken as the launch URL.
      error = "unknown option " + arg;
      return false;
    } else if (!options.launchUrl) {
      options.launchUrl = arg;
    } else {
      error = "one launch URL at most";
      return false;
    }
  }
  return true;
}

}  // namespace demo
