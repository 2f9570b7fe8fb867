// A small SDL2 game that takes part in a play-test through the kit: the way a
// real game links it. Everything the kit needs is in main(): start-up calls,
// then, each frame, events → backend.newFrame() → the game's frame →
// backend.render() → present.
//
//   demo_game [options] [LAUNCH_URL]
//
// LAUNCH_URL stands for the phone opening the app with that URL. Progress
// lines go to standard output, each starting "demo_game: ".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "demo_game.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "sdl2/backend.h"
#include "sdl2/offscreen_canvas.h"
#include "session_script.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

constexpr const char* kUsage =
    "usage: demo_game [options] [LAUNCH_URL]\n"
    "  --headless              draw offscreen, no display needed\n"
    "  --script FILE           play the scripted session in FILE\n"
    "  --frames N              stop after N frames (60 a second; headless default: the script's\n"
    "                          last frame + 30, or 120)\n"
    "  --screenshot FILE       write a picture of the last frame to FILE\n"
    "  --login-screenshot FILE write a picture of the login screen, as last shown, to FILE\n"
    "  --size WxH              screen size in points (default 390x844)\n"
    "  --skip-validation       do not ask the session service to admit the player\n"
    "  --linger SECONDS        after the last frame, keep running until the event uploads\n"
    "                          are done, for at most SECONDS\n"
    "  --bundle-info FILE      the app's information (URL scheme, serviceBaseUrl) as JSON\n"
    "  --hold SECONDS          at the end, keep the window open for SECONDS (or until closed)\n";

struct Options {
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
};

void say(const std::string& line) {
  std::printf("demo_game: %s\n", line.c_str());
  std::fflush(stdout);
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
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
      if (*end || n <= 0 || n > 10'000'000) {
        error = "--frames takes a positive number";
        return false;
      }
      options.frames = static_cast<int>(n);
    } else if (arg == "--linger" || arg == "--hold") {
      if (!(v = value(i))) return false;
      char* end = nullptr;
      double s = std::strtod(v, &end);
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
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg.rfind("--", 0) == 0) {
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

// What the renderer has drawn so far, as a surface of its own.
SDL_Surface* readPicture(SDL_Renderer* renderer) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, surface->pixels, surface->pitch) != 0) {
    SDL_FreeSurface(surface);
    return nullptr;
  }
  return surface;
}

bool writePicture(SDL_Surface* surface, const std::string& path) {
  if (!surface || IMG_SavePNG(surface, path.c_str()) != 0) {
    say("cannot write " + path + ": " + SDL_GetError());
    return false;
  }
  return true;
}

SDL_Event fingerEvent(Uint32 type, int finger, double x, double y, const Options& options) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.timestamp = SDL_GetTicks();
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = finger;
  e.tfinger.x = static_cast<float>(x / options.width);
  e.tfinger.y = static_cast<float>(y / options.height);
  e.tfinger.pressure = 1.0f;
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "demo_game: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  std::optional<demo::SessionScript> script;
  if (!options.script.empty()) {
    script = demo::SessionScript::load(options.script, error);
    if (!script) {
      std::fprintf(stderr, "demo_game: %s\n", error.c_str());
      return 2;
    }
  }
  if (options.frames < 0 && (options.headless || script)) {
    options.frames = script && !script->steps().empty() ? script->lastFrame() + 30 : 120;
  }

  // The app's information: its URL scheme and the session service's address.
  namespace platform = vantorix::platform;
  if (!options.bundleInfo.empty()) {
    if (!platform::Bundle::main().loadFromFile(options.bundleInfo)) {
      std::fprintf(stderr, "demo_game: cannot read the bundle information in %s\n", options.bundleInfo.c_str());
      return 2;
    }
  } else if (!std::getenv("VANTORIX_BUNDLE_INFO")) {
    if (char* base = SDL_GetBasePath()) {
      platform::Bundle::main().loadFromFile(std::string(base) + "demo_game_bundle_info.json");
      SDL_free(base);
    }
  }

  if (SDL_Init(options.headless ? 0 : SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "demo_game: no display (%s); --headless draws without one\n", SDL_GetError());
    return 1;
  }
  platform::Screen::main().setBounds({0, 0, static_cast<double>(options.width), static_cast<double>(options.height)});

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<vantorix::sdl2::OffscreenCanvas> canvas;
  if (options.headless) {
    canvas = std::make_unique<vantorix::sdl2::OffscreenCanvas>(
        platform::Size{static_cast<double>(options.width), static_cast<double>(options.height)});
    renderer = canvas->renderer();
  } else {
    window = SDL_CreateWindow("Vantorix demo game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                              options.height, SDL_WINDOW_ALLOW_HIGHDPI);
    if (window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer) {
    std::fprintf(stderr, "demo_game: cannot draw: %s\n", SDL_GetError());
    return 1;
  }

  {
    vantorix::sdl2::Backend backend(window, renderer);
    platform::Size size = backend.screenSize();
    say((options.headless ? "headless " : "window ") + std::to_string(static_cast<int>(size.width)) + "x" +
        std::to_string(static_cast<int>(size.height)) + " points, pixel scale " +
        std::to_string(backend.pixelScale()).substr(0, 4));

    // The game: an app delegate with a window whose root controller is the game.
    auto& sdk = vantorix::VantorixSDK::sharedInstance();
    auto game = std::make_shared<demo::DemoGame>([&sdk](const std::string& name, const std::string& text) {
      sdk.emitGameEvent(text, name);
      say("event " + name + " " + text);
    });
    auto delegate = std::make_shared<platform::ApplicationDelegate>();
    auto appWindow = std::make_shared<platform::Window>(platform::Screen::main().bounds());
    appWindow->setRootViewController(game);
    delegate->setWindow(appWindow);
    platform::Application::shared().setDelegate(delegate);
    auto sayTargets = [&game] {
      std::string targets;
      for (auto c : game->targetCentres()) {
        targets += " (" + std::to_string(std::lround(c.x)) + "," + std::to_string(std::lround(c.y)) + ")";
      }
      say("targets at" + targets);
    };
    sayTargets();
    int lastScore = 0;

    // The kit, in the order a host calls it.
    sdk.initialiseOverlay(game, std::nullopt);
    sdk.showTouches();
    sdk.showWatermark();
    if (!options.skipValidation) {
      sdk.validate([](bool admitted) {
        platform::RunLoop::main().post([admitted] { say(admitted ? "admitted" : "not admitted"); });
      });
    }
    if (options.launchUrl) {
      sdk.processUrlRequest(*options.launchUrl);
      say("launch URL handed over");
    }

    const auto frameTime = std::chrono::microseconds(16'667);
    auto start = std::chrono::steady_clock::now();
    std::size_t nextStep = 0;
    bool running = true;
    bool loginShown = false;
    bool ok = true;
    SDL_Surface* loginPicture = nullptr;
    int frame = 0;
    auto drawFrame = [&] {
      backend.newFrame();
      game->drawBackground(renderer, backend.pixelScale());
      backend.render();
    };
    for (; running && (options.frames < 0 || frame < options.frames); ++frame) {
      SDL_Event event;
      while (window && SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) running = false;
        backend.processEvent(event);
      }
      std::vector<std::string> screenshots;
      for (; script && nextStep < script->steps().size() && script->steps()[nextStep].frame <= frame; ++nextStep) {
        const auto& step = script->steps()[nextStep];
        using Kind = demo::SessionScript::Kind;
        SDL_Event e{};
        switch (step.kind) {
          case Kind::Down:
            backend.processEvent(fingerEvent(SDL_FINGERDOWN, step.finger, step.x, step.y, options));
            break;
          case Kind::Move:
            backend.processEvent(fingerEvent(SDL_FINGERMOTION, step.finger, step.x, step.y, options));
            break;
          case Kind::Up:
            backend.processEvent(fingerEvent(SDL_FINGERUP, step.finger, step.x, step.y, options));
            break;
          case Kind::Tap:
            backend.processEvent(fingerEvent(SDL_FINGERDOWN, 1000, step.x, step.y, options));
            backend.processEvent(fingerEvent(SDL_FINGERUP, 1000, step.x, step.y, options));
            break;
          case Kind::Type:
            e.type = SDL_TEXTINPUT;
            SDL_strlcpy(e.text.text, step.text.c_str(), sizeof e.text.text);
            backend.processEvent(e);
            break;
          case Kind::Backspace:
          case Kind::Return:
            e.type = SDL_KEYDOWN;
            e.key.keysym.sym = step.kind == Kind::Return ? SDLK_RETURN : SDLK_BACKSPACE;
            backend.processEvent(e);
            break;
          case Kind::Url:
            sdk.processUrlRequest(step.text);
            say("URL handed over");
            break;
          case Kind::Screenshot:
            screenshots.push_back(step.text);
            break;
        }
      }

      drawFrame();
      if (game->score() != lastScore) sayTargets();
      lastScore = game->score();
      for (const auto& path : screenshots) {
        SDL_Surface* picture = readPicture(renderer);
        if (writePicture(picture, path)) say("picture written " + path);
        SDL_FreeSurface(picture);
      }
      bool loginVisible = sdk.isLoginPageVisible();
      if (loginVisible != loginShown) say(loginVisible ? "login screen shown" : "login screen closed");
      loginShown = loginVisible;
      if (loginVisible && !options.loginScreenshot.empty()) {
        SDL_FreeSurface(loginPicture);
        loginPicture = readPicture(renderer);
      }
      if (frame + 1 == options.frames && !options.screenshot.empty()) {
        SDL_Surface* picture = readPicture(renderer);
        if (writePicture(picture, options.screenshot)) {
          say("picture written " + options.screenshot);
        } else {
          ok = false;
        }
        SDL_FreeSurface(picture);
      }
      if (window) SDL_RenderPresent(renderer);
      std::this_thread::sleep_until(start + frameTime * (frame + 1));
    }
    if (!options.loginScreenshot.empty()) {
      if (!loginPicture) {
        say("the login screen was not shown; no picture for " + options.loginScreenshot);
        ok = false;
      } else if (writePicture(loginPicture, options.loginScreenshot)) {
        say("login picture written " + options.loginScreenshot);
      } else {
        ok = false;
      }
      SDL_FreeSurface(loginPicture);
    }

    // The kit uploads what changed every 30 seconds; a session that ends
    // early waits for the last pass.
    if (options.linger > 0.0) {
      auto pending = [] { return vantorix::_hasUpdatedGameEvents.load() || vantorix::_hasUpdatedInputEvents.load(); };
      if (pending()) say("waiting for uploads, at most " + std::to_string(static_cast<int>(options.linger)) + " s");
      auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.linger);
      while (pending() && std::chrono::steady_clock::now() < until) {
        SDL_Event event;
        while (window && SDL_PollEvent(&event)) backend.processEvent(event);
        drawFrame();
        if (window) SDL_RenderPresent(renderer);
        ++frame;
        std::this_thread::sleep_for(frameTime);
      }
      say(pending() ? "uploads still pending" : "uploads done");
    }
    if (window && options.hold > 0.0) {
      say("holding the window open");
      auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.hold);
      while (running && std::chrono::steady_clock::now() < until) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
          if (event.type == SDL_QUIT) running = false;
          backend.processEvent(event);
        }
        drawFrame();
        SDL_RenderPresent(renderer);
        std::this_thread::sleep_for(frameTime);
      }
    }
    say("finished: frames " + std::to_string(frame) + ", score " + std::to_string(game->score()) + ", level " +
        std::to_string(game->level()));
    platform::Application::shared().setDelegate(nullptr);
    if (!ok) {
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  canvas.reset();
  if (window) {
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
  // The kit's upload worker and network threads run until the process ends:
  // leave without tearing down what they may still use.
  std::fflush(nullptr);
  std::_Exit(0);
}
