// hello_playtest: the smallest SDL2 game that takes part in a play-test. A
// square moves across the screen; tap it to score. The kit's lines are the
// ones the README shows.
//
//   hello_playtest [LAUNCH_URL]
//
// HELLO_PLAYTEST_SERVICE points the game at another session service than its
// own, as CI does at a local one.
// HELLO_PLAYTEST_TAPS="x,y x,y ..." (points) makes the game tap there by
// itself, one tap after another, then end: how CI plays it without a display
// (SDL_VIDEODRIVER=offscreen). It then also says whether the kit's marker
// covered the game under each finger.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <vantorix_sdk/sdl2/backend.h>
#include <vantorix_sdk/vantorix_sdk.h>

namespace {

constexpr int kWidth = 390;
constexpr int kHeight = 844;
constexpr SDL_Rect kLane{0, 300, kWidth, 80};

// Where the game's play-tests are run.
std::string serviceBaseUrl() {
  const char* other = std::getenv("HELLO_PLAYTEST_SERVICE");
  return other ? other : "https://playtest.example.com";
}

// The game: where the target is, the score, and drawing both.
struct Game {
  int frame = 0;
  int score = 0;

  SDL_Rect target() const { return {(frame * 3) % (kWidth - 80), kLane.y, 80, 80}; }

  void tap(float x, float y) {
    const SDL_Point point{static_cast<int>(x * kWidth), static_cast<int>(y * kHeight)};
    const SDL_Rect square = target();
    const bool hit = SDL_PointInRect(&point, &square);
    if (hit) ++score;
    vantorix::VantorixSDK::sharedInstance().emitGameEvent("{\"score\": " + std::to_string(score) + "}", "tap");
  }

  void draw(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, 20, 30, 60, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 250, 140, 20, 255);
    const SDL_Rect square = target();
    SDL_RenderFillRect(renderer, &square);
    ++frame;
  }
};

// Scripted taps: a finger goes down, stays three frames, and lifts.
struct Script {
  std::vector<SDL_Point> taps;
  std::size_t next = 0;
  int frame = 0;
  Uint32 pixelUnder = 0;
  int markersSeen = 0;

  static std::optional<Script> fromEnvironment() {
    const char* text = std::getenv("HELLO_PLAYTEST_TAPS");
    if (!text) return std::nullopt;
    Script script;
    std::istringstream in(text);
    SDL_Point p;
    char comma;
    while (in >> p.x >> comma >> p.y) script.taps.push_back(p);
    return script;
  }

  bool done() const { return next >= taps.size(); }
  int phase() const { return frame % 6; }

  void push(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = 1;
    event.tfinger.x = static_cast<float>(taps[next].x) / kWidth;
    event.tfinger.y = static_cast<float>(taps[next].y) / kHeight;
    SDL_PushEvent(&event);
  }

  Uint32 pixel(SDL_Renderer* renderer) const {
    const SDL_Rect at{taps[next].x, taps[next].y, 1, 1};
    Uint32 value = 0;
    SDL_RenderReadPixels(renderer, &at, SDL_PIXELFORMAT_RGBA8888, &value, 4);
    return value;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "hello_playtest: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("hello_playtest", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                        kHeight, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "hello_playtest: %s\n", SDL_GetError());
    return 1;
  }
  Game game;
  std::optional<Script> script = Script::fromEnvironment();
  bool admitted = false;

  vantorix::VantorixSDK::setUrlScheme("hellogame");
  vantorix::VantorixSDK::setServiceBaseUrl(serviceBaseUrl());
  vantorix::sdl2::Backend backend(window, renderer);
  auto& kit = vantorix::VantorixSDK::sharedInstance();
  kit.initialiseOverlay(nullptr, std::nullopt);
  kit.showTouches();
  kit.showWatermark();
  if (argc > 1) kit.processUrlRequest(argv[1]);
  kit.validate([&admitted](bool ok) {
    vantorix::VantorixSDK::runOnMainThread([&admitted, ok] { admitted = ok; });
  });

  for (bool running = true; running;) {
    // Scripted taps start once the player is admitted.
    const bool tapping = script && admitted && !script->done();
    if (tapping) {
      if (script->phase() == 0) script->push(SDL_FINGERDOWN);
      if (script->phase() == 4) script->push(SDL_FINGERUP);
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) running = false;
      if (backend.processEvent(event)) continue;
      if (event.type == SDL_FINGERDOWN) game.tap(event.tfinger.x, event.tfinger.y);
    }
    backend.newFrame();
    game.draw(renderer);
    const bool held = tapping && script->phase() == 2;
    if (held) script->pixelUnder = script->pixel(renderer);
    backend.render();
    if (held && script->pixel(renderer) != script->pixelUnder) ++script->markersSeen;
    SDL_RenderPresent(renderer);
    SDL_Delay(16);
    if (tapping && ++script->frame % 6 == 0) ++script->next;
    // A script ends after its taps, or after 15 s without admission.
    if (script && (script->done() || game.frame > 900)) running = false;
  }

  const bool delivered = kit.flushEvents(std::chrono::seconds(10));
  std::printf("hello_playtest: %s, score %d, uploads %s\n", admitted ? "admitted" : "not admitted", game.score,
              delivered ? "delivered" : "not delivered");
  if (script) std::printf("hello_playtest: markers seen under %d of %zu taps\n", script->markersSeen, script->taps.size());
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  // The kit's threads run until the process ends: leave without tearing down
  // what they may still use.
  std::fflush(stdout);
  std::_Exit(0);
}
