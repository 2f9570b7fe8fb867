#pragma once

#include <memory>

#include <SDL.h>

// The kit in an SDL2 game. The game keeps its own loop and calls, in order:
//
//   vantorix::sdl2::Backend backend(window, renderer);   // after SDL_CreateRenderer
//   // ... initialiseOverlay(nullptr, std::nullopt), showTouches, showWatermark, processUrlRequest, validate
//   while (running) {
//     while (SDL_PollEvent(&event)) {
//       if (backend.processEvent(event)) continue;  // the kit's: not for the game
//       /* the game's own handling */
//     }
//     backend.newFrame();          // screen bounds follow the window; the kit's timers and tasks run
//     /* the game draws its frame */
//     backend.render();            // the kit's views over it
//     SDL_RenderPresent(renderer);
//   }
//
// The backend sets up the app's window and a root view controller over the
// whole SDL window (unless the app has a window already), so that
// initialiseOverlay(nullptr, ...) lays the overlay over the game and the login
// screen and alerts can show.
//
// Input becomes the platform's raw input: the left mouse button is one touch,
// each finger of each touch device its own touch; text typed, backspace and
// return go to the text field being edited. Hit testing and the responder
// chain decide who gets what.
//
// Supported: touches, the mouse as one touch, text input with the IME under
// the field, window resizes, high-density displays. Not supported: the mouse
// wheel, hover, game controllers.
//
// Window and renderer are borrowed and must outlive the backend. Without a
// window (a renderer drawing into a surface) the screen is the renderer's
// output at `offscreenScale` pixels per point. Main thread.
namespace vantorix::platform {
class Platform;
}

namespace vantorix::sdl2 {

class Backend {
 public:
  struct Size {
    double width = 0.0;
    double height = 0.0;
  };

  // Drives the process's app, screen and main loop: those of sharedInstance().
  Backend(SDL_Window* window, SDL_Renderer* renderer, double offscreenScale = 1.0);
  // Drives those of `platform` instead (a kit built on a platform of its
  // own, as a test builds one), which outlives the backend.
  Backend(platform::Platform& platform, SDL_Window* window, SDL_Renderer* renderer, double offscreenScale = 1.0);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // True when the kit took the event, so the game should not act on it: a
  // touch or click that lands on a screen the kit shows (the login screen, an
  // alert) or on a text field, every later event of that touch, and keys and
  // text for the field being edited. A touch that the overlay passes on to
  // the game (its marker drawn, its record written) is false.
  bool processEvent(const SDL_Event& event);
  // Sets the screen's bounds to the window in points (and the app's window
  // and full-screen views with them), starts or stops text input for the
  // field being edited, and runs the main run loop's ready tasks and timers.
  void newFrame();
  // Draws everything on screen, back to front, with the renderer.
  void render();

  // Screen size in points, and pixels per point.
  Size screenSize() const;
  double pixelScale() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace vantorix::sdl2
