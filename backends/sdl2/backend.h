#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include <SDL.h>

#include "platform/ui/geometry.h"
#include "sdl2/view_renderer.h"

namespace vantorix::sdl2 {

// The kit in an SDL2 game. The game keeps its own loop and calls, in order:
//
//   vantorix::sdl2::Backend backend(window, renderer);   // after SDL_CreateRenderer
//   // ... initialiseOverlay, showTouches, showWatermark, validate, processUrlRequest
//   while (running) {
//     while (SDL_PollEvent(&event)) { backend.processEvent(event); /* the game's own handling */ }
//     backend.newFrame();          // screen bounds follow the window; the kit's timers and tasks run
//     /* the game draws its frame */
//     backend.render();            // the kit's views over it
//     SDL_RenderPresent(renderer);
//   }
//
// Input becomes the platform's raw input: the left mouse button is one touch,
// each finger of each touch device its own touch; text typed, backspace and
// return go to the text field being edited. Hit testing and the responder
// chain decide who gets what.
//
// Window and renderer are borrowed and must outlive the backend. Without a
// window (a renderer drawing into a surface) the screen is the renderer's
// output at `offscreenScale` pixels per point. Main thread.
class Backend {
 public:
  Backend(SDL_Window* window, SDL_Renderer* renderer, double offscreenScale = 1.0);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // True when the event was input that the kit took (a touch, a click, text
  // for a field being edited); the game may still look at it.
  bool processEvent(const SDL_Event& event);
  // Sets the screen's bounds to the window in points (and the app's window
  // and full-screen views with them), starts or stops text input for the
  // field being edited, and runs the main run loop's ready tasks and timers.
  void newFrame();
  // Draws everything on screen, back to front, with the renderer.
  void render();

  // Screen size in points, and pixels per point.
  platform::Size screenSize() const;
  double pixelScale() const;
  ViewRenderer& viewRenderer() { return _viewRenderer; }

 private:
  std::int64_t fingerId(SDL_TouchID device, SDL_FingerID finger, bool assign);
  platform::Point fingerPoint(float x, float y) const;
  platform::Point mousePoint(int x, int y) const;
  void followScreenSize();

  SDL_Window* _window;
  SDL_Renderer* _renderer;
  double _offscreenScale;
  ViewRenderer _viewRenderer;
  bool _mouseDown = false;
  bool _textInput = false;
  std::map<std::pair<SDL_TouchID, SDL_FingerID>, std::int64_t> _fingers;
  std::int64_t _nextFingerId = 1;  // 0 is the mouse
};

}  // namespace vantorix::sdl2
