#pragma once

#include <string>

#include <SDL.h>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace vantorix::sdl2 {

// A picture in memory with SDL's software renderer drawing into it: what a
// window would show, without a display. Its size is given in points and
// `scale` pixels per point.
//
// Owns its surface and renderer. Main thread.
class OffscreenCanvas {
 public:
  OffscreenCanvas(platform::Size size, double scale = 1.0);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  // False when SDL could not make the surface or the renderer.
  bool isValid() const { return _renderer != nullptr; }
  SDL_Renderer* renderer() const { return _renderer; }
  SDL_Surface* surface() const { return _surface; }
  int pixelWidth() const { return _surface ? _surface->w : 0; }
  int pixelHeight() const { return _surface ? _surface->h : 0; }
  double scale() const { return _scale; }

  // Fills the whole picture with `colour`, replacing what was there.
  void clear(platform::Color colour);
  // The pixels drawn so far, as R, G, B, A bytes.
  platform::Image image();
  // Writes the picture as a PNG; false (with SDL's reason in the log) when it
  // cannot be written.
  bool savePng(const std::string& path);

 private:
  SDL_Surface* _surface = nullptr;
  SDL_Renderer* _renderer = nullptr;
  double _scale;
};

}  // namespace vantorix::sdl2
