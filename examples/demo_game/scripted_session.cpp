/*
 * Plays script steps as synthetic SDL events, reports changes in the game and the login page, and
 * saves pictures read back from the renderer. In each frame playSteps comes before drawing and
 * frameDrawn after it, because the first collects the screenshot paths that the second writes;
 * finish follows the loop. The step index only moves forward, so frame numbers must not go back.
 * Pictures requested on the command line affect the result of finish, while a failed script
 * screenshot is only reported.
 */
#include "scripted_session.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <SDL_image.h>

#include "vantorix_sdk/vantorix_sdk.h"

namespace demo {
namespace {

constexpr auto kFrameTime = std::chrono::microseconds(16'667);

// What the renderer has drawn so far, as a surface of its own.
SDL_Surface* readPicture(SDL_Renderer* renderer) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  // Created in the same pixel format that the read below asks for, so the bytes can be copied
  // straight in. The caller owns the returned surface and must free it.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, surface->pixels, surface->pitch) != 0) {
    SDL_FreeSurface(surface);
    return nullptr;
  }
  return surface;
}

// Accepts the null that readPicture returns on failure and reports it like a failed save. The
// surface stays the caller's to free.
bool writePicture(SDL_Surface* surface, const std::string& path) {
  if (!surface || IMG_SavePNG(surface, path.c_str()) != 0) {
    say("cannot write " + path + ": " + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace

// Options, backend, renderer and game are held by reference or pointer and must outlive the
// session. The game's view should be loaded by now, as the target list is empty until then.
ScriptedSession::ScriptedSession(const DemoOptions& options, std::optional<SessionScript> script,
                                 vantorix::sdl2::Backend& backend, SDL_Renderer* renderer, const DemoGame& game)
    : _options(options), _script(std::move(script)), _backend(backend), _renderer(renderer), _game(game) {
  sayTargets();
}

ScriptedSession::~ScriptedSession() { SDL_FreeSurface(_loginPicture); }

SDL_Event ScriptedSession::fingerEvent(Uint32 type, int finger, double x, double y) const {
  SDL_Event e{};
  e.type = type;
  e.tfinger.timestamp = SDL_GetTicks();
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = finger;
  // SDL finger positions are fractions of the window, not points: x = 195 on a width of 390
  // becomes 0.5.
  e.tfinger.x = static_cast<float>(x / _options.width);
  e.tfinger.y = static_cast<float>(y / _options.height);
  e.tfinger.pressure = 1.0f;
  return e;
}

void ScriptedSession::sayTargets() const {
  std::string targets;
  for (auto c : _game.targetCentres()) {
    targets += " (" + std::to_string(std::lround(c.x)) + "," + std::to_string(std::lround(c.y)) + ")";
  }
  say("targets at" + targets);
}

void ScriptedSession::playSteps(int frame) {
  // Drops the previous frame's requests, so no picture is written twice.
  _screenshots.clear();
  // Steps are sorted by frame, so the loop can stop at the first one still to come. Using <= also
  // plays steps whose frame number has already passed.
  for (; _script && _nextStep < _script->steps().size() && _script->steps()[_nextStep].frame <= frame; ++_nextStep) {
    const auto& step = _script->steps()[_nextStep];
    using Kind = SessionScript::Kind;
    SDL_Event e{};
    switch (step.kind) {
      case Kind::Down:
        _backend.processEvent(fingerEvent(SDL_FINGERDOWN, step.finger, step.x, step.y));
        break;
      case Kind::Move:
        _backend.processEvent(fingerEvent(SDL_FINGERMOTION, step.finger, step.x, step.y));
        break;
      case Kind::Up:
        _backend.processEvent(fingerEvent(SDL_FINGERUP, step.finger, step.x, step.y));
        break;
      case Kind::Tap:
        // Both events go out within one frame, under a finger id of their own so that a tap can
        // happen while a scripted finger with another id is down.
        _backend.processEvent(fingerEvent(SDL_FINGERDOWN, 1000, step.x, step.y));
        _backend.processEvent(fingerEvent(SDL_FINGERUP, 1000, step.x, step.y));
        break;
      case Kind::Type:
        e.type = SDL_TEXTINPUT;
        // The event has a fixed-size text buffer and longer text is cut to fit, so a long entry
        // needs several type steps.
        SDL_strlcpy(e.text.text, step.text.c_str(), sizeof e.text.text);
        _backend.processEvent(e);
        break;
      case Kind::Backspace:
      case Kind::Return:
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = step.kind == Kind::Return ? SDLK_RETURN : SDLK_BACKSPACE;
        _backend.processEvent(e);
        break;
      case Kind::Url:
        vantorix::VantorixSDK::sharedInstance().processUrlRequest(step.text);
        say("URL handed over");
        break;
      case Kind::Screenshot:
        _screenshots.push_back(step.text);
        break;
    }
  }
}

bool ScriptedSession::writeLastFrame(const std::string& path) {
  // Must run before the frame is presented, since SDL does not guarantee the back buffer's
  // contents afterwards.
  SDL_Surface* picture = readPicture(_renderer);
  const bool written = writePicture(picture, path);
  SDL_FreeSurface(picture);
  return written;
}

void ScriptedSession::frameDrawn(int frame) {
  // A hit is what moves targets, so a changed score means the positions printed earlier are stale.
  if (_game.score() != _lastScore) sayTargets();
  _lastScore = _game.score();
  for (const auto& path : _screenshots) {
    if (writeLastFrame(path)) say("picture written " + path);
  }
  const bool loginVisible = vantorix::VantorixSDK::sharedInstance().isLoginPageVisible();
  if (loginVisible != _loginShown) say(loginVisible ? "login screen shown" : "login screen closed");
  _loginShown = loginVisible;
  if (loginVisible && !_options.loginScreenshot.empty()) {
    // Replaced on every frame that shows the login page, which leaves the last such frame for
    // finish to write.
    SDL_FreeSurface(_loginPicture);
    _loginPicture = readPicture(_renderer);
  }
  // Frames count from 0, so with --frames 120 the picture is taken at frame 119.
  if (frame + 1 == _options.frames && !_options.screenshot.empty()) {
    if (writeLastFrame(_options.screenshot)) {
      say("picture written " + _options.screenshot);
    } else {
      _ok = false;
    }
  }
}

bool ScriptedSession::finish(bool running, const std::function<bool()>& extraFrame) {
  if (!_options.loginScreenshot.empty()) {
    if (!_loginPicture) {
      say("the login screen was not shown; no picture for " + _options.loginScreenshot);
      _ok = false;
    } else if (writePicture(_loginPicture, _options.loginScreenshot)) {
      say("login picture written " + _options.loginScreenshot);
    } else {
      _ok = false;
    }
  }

  // The kit uploads what changed every 30 seconds; a session that ends
  // early sends the rest at once and waits for the answers.
  if (_options.linger > 0.0) {
    say("sending what is not uploaded yet, waiting at most " + std::to_string(static_cast<int>(_options.linger)) +
        " s");
    // Keeps fractions of a second: 1.5 becomes 1500 ms, though the line above prints whole
    // seconds.
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(_options.linger));
    say(vantorix::VantorixSDK::sharedInstance().flushEvents(timeout) ? "uploads done" : "uploads still pending");
  }
  if (!_options.headless && _options.hold > 0.0) {
    say("holding the window open");
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(_options.hold);
    // Skipped when the window was already closed; otherwise it ends at the deadline or when
    // extraFrame answers false.
    while (running && std::chrono::steady_clock::now() < until) {
      running = extraFrame();
      std::this_thread::sleep_for(kFrameTime);
    }
  }
  return _ok;
}

}  // namespace demo
