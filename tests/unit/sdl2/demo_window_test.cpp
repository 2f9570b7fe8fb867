// The demo game in a real window on an X server (Xvfb): what the server
// shows matches the picture the same session draws offscreen.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include "platform/text/png_decoder.h"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int output = -1;  // the read end of its standard output, or of the fd it reports on
};

void stop(Child& child);

// Stops the child when the test ends, also when it ends early.
struct Stopper {
  Child& child;
  ~Stopper() { stop(child); }
};

// Starts `args` with `display` as DISPLAY. The child's `reportFd` (standard
// output when 1) is a pipe whose read end is returned; stderr goes nowhere.
Child spawn(const std::vector<std::string>& args, const std::string& display, int reportFd) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end may hold the number the child reports on: close it first.
  if (pipeFds[0] != reportFd) posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], reportFd);
  if (pipeFds[1] != reportFd) posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  env.push_back("VANTORIX_SERVICE_BASE_URL=http://127.0.0.1:9");
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  child.output = pipeFds[0];
  return child;
}

// Reads the child's lines until one contains `wanted`, the pipe closes or
// `timeout` of real time passes; returns the last line read.
std::string readUntil(int fd, const std::string& wanted, std::chrono::seconds timeout, std::string& all) {
  auto until = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) break;
    char c;
    if (read(fd, &c, 1) != 1) break;
    all += c;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.find(wanted) != std::string::npos) return line;
    line.clear();
  }
  return line;
}

void stop(Child& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
  }
  if (child.output >= 0) close(child.output);
  child = {};
}

std::shared_ptr<vantorix::platform::Image> readPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return vantorix::platform::decodePng(bytes);
}

TEST(DemoWindowTest, WindowOnAnXServerShowsWhatTheOffscreenPictureShows) {
  if (access(VANTORIX_XVFB, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  auto dir = std::filesystem::temp_directory_path() / ("vantorix_demo_window_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string headless = (dir / "headless.png").string();
  const std::vector<std::string> session = {VANTORIX_DEMO_GAME, "--skip-validation", "--script",
                                            VANTORIX_DEMO_SCRIPTS "/game_session.txt"};

  // The offscreen picture of the session's last frame.
  auto args = session;
  args.insert(args.end(), {"--headless", "--screenshot", headless});
  Child offscreen = spawn(args, "", 1);
  ASSERT_GT(offscreen.pid, 0);
  int status = -1;
  waitpid(offscreen.pid, &status, 0);
  close(offscreen.output);
  ASSERT_EQ(status, 0);
  auto expected = readPng(headless);
  ASSERT_TRUE(expected);

  // An X server of the window's size; it names its display when it is ready.
  Child server = spawn({VANTORIX_XVFB, "-displayfd", "3", "-screen", "0", "390x844x24", "-nolisten", "tcp"}, "", 3);
  Stopper stopServer{server};
  ASSERT_GT(server.pid, 0);
  std::string serverOutput;
  std::string number = readUntil(server.output, "", std::chrono::seconds(30), serverOutput);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;

  // The same session in a window, held open once its last frame is drawn.
  args = session;
  args.insert(args.end(), {"--hold", "30", "--screenshot", (dir / "window.png").string()});
  Child game = spawn(args, display, 1);
  Stopper stopGame{game};
  ASSERT_GT(game.pid, 0);
  std::string gameOutput;
  std::string line = readUntil(game.output, "picture written", std::chrono::seconds(60), gameOutput);
  ASSERT_NE(line.find("picture written"), std::string::npos) << gameOutput;
  EXPECT_NE(gameOutput.find("demo_game: window 390x844"), std::string::npos) << gameOutput;

  // What the X server shows.
  Display* x = XOpenDisplay(display.c_str());
  ASSERT_TRUE(x);
  XImage* shown = XGetImage(x, DefaultRootWindow(x), 0, 0, 390, 844, AllPlanes, ZPixmap);
  ASSERT_TRUE(shown);
  ASSERT_EQ(expected->width, 390);
  ASSERT_EQ(expected->height, 844);
  int same = 0;
  for (int y = 0; y < 844; ++y) {
    for (int xx = 0; xx < 390; ++xx) {
      unsigned long p = XGetPixel(shown, xx, y);
      const std::uint8_t* e = &expected->pixels[(static_cast<std::size_t>(y) * 390 + xx) * 4];
      int dr = std::abs(static_cast<int>((p >> 16) & 0xFF) - e[0]);
      int dg = std::abs(static_cast<int>((p >> 8) & 0xFF) - e[1]);
      int db = std::abs(static_cast<int>(p & 0xFF) - e[2]);
      same += std::max({dr, dg, db}) <= 10;
    }
  }
  XDestroyImage(shown);
  XCloseDisplay(x);
  stop(game);
  std::filesystem::remove_all(dir);
  // Everything but the moving watermark (its row and time differ between two
  // runs) lies in the same place.
  EXPECT_GT(same, 390 * 844 * 97 / 100) << "pixels alike: " << same << " of " << 390 * 844;
}

}  // namespace
