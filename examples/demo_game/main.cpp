// A small SDL2 game that takes part in a play-test through the kit: the way a
// real game links it. Everything the kit needs is in main(): start-up calls,
// then, each frame, events → backend.newFrame() → the game's frame →
// backend.render() → present; shut down in reverse. Scripted sessions,
// pictures and waiting for the uploads are in ScriptedSession.
//
//   demo_game [options] [LAUNCH_URL]
//
// LAUNCH_URL stands for the phone opening the app with that URL. Progress
// lines go to standard output, each starting "demo_game: ".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <SDL.h>
#include <vantorix_sdk/sdl2/backend.h>

#include "demo_game.h"
#include "demo_options.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#include "scripted_session.h"
#include "sdl2/offscreen_canvas.h"
#include "session_script.h"
#include "vantorix_sdk/vantorix_sdk.h"

int main(int argc, char** argv) {
  using demo::say;
  namespace platform = vantorix::platform;
  demo::DemoOptions options;
  std::string error;
  if (!demo::DemoOptions::parse(argc, argv, options, error)) {
    std::fprintf(stderr, "demo_game: %s\n%s", error.c_str(), demo::DemoOptions::usage());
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

  bool ok = true;
  {
    vantorix::sdl2::Backend backend(window, renderer);
    auto size = backend.screenSize();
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
    demo::ScriptedSession session(options, std::move(script), backend, renderer, *game);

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

    // Each frame: the player's events to the backend, then the game's frame
    // under the kit's views. False once the player closed the window.
    auto feedEvents = [&] {
      bool open = true;
      SDL_Event event;
      while (window && SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) open = false;
        backend.processEvent(event);
      }
      return open;
    };
    auto drawFrame = [&] {
      backend.newFrame();
      game->drawBackground(renderer, backend.pixelScale());
      backend.render();
    };
    const auto frameTime = std::chrono::microseconds(16'667);
    const auto start = std::chrono::steady_clock::now();
    bool running = true;
    int frame = 0;
    for (; running && (options.frames < 0 || frame < options.frames); ++frame) {
      running = feedEvents();
      session.playSteps(frame);
      drawFrame();
      session.frameDrawn(frame);
      if (window) SDL_RenderPresent(renderer);
      std::this_thread::sleep_until(start + frameTime * (frame + 1));
    }
    ok = session.finish(running, [&] {
      const bool open = feedEvents();
      drawFrame();
      if (window) SDL_RenderPresent(renderer);
      return open;
    });
    say("finished: frames " + std::to_string(frame) + ", score " + std::to_string(game->score()) + ", level " +
        std::to_string(game->level()));
    platform::Application::shared().setDelegate(nullptr);
  }
  if (!ok) {
    std::fflush(nullptr);
    std::_Exit(1);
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
