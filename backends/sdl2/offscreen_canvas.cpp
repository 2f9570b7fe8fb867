/*
 * Provides an in-memory picture for SDL to draw into without a window, and hands the result out as
 * RGBA bytes or a PNG file. The constructor makes a surface and a software renderer on it; if
 * either fails, the renderer stays null and the drawing and reading methods do nothing or report
 * failure.
 */
#include "sdl2/offscreen_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL_image.h>

#include "platform/runtime/log.h"

namespace vantorix::sdl2 {

OffscreenCanvas::OffscreenCanvas(platform::Size size, double scale) : _scale(scale > 0.0 ? scale : 1.0) {
  // Rounded up so that a partly covered last pixel is kept: 10.2 points at scale 1 need 11 pixels.
  // An empty size still gives one pixel.
  int width = std::max(1, static_cast<int>(std::ceil(size.width * _scale)));
  int height = std::max(1, static_cast<int>(std::ceil(size.height * _scale)));
  _surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (_surface) _renderer = SDL_CreateSoftwareRenderer(_surface);
  if (!_renderer) platform::Log::process().write(std::string("sdl2: no offscreen renderer: ") + SDL_GetError());
}

OffscreenCanvas::~OffscreenCanvas() {
  // The renderer draws into the surface, so it has to go first.
  if (_renderer) SDL_DestroyRenderer(_renderer);
  if (_surface) SDL_FreeSurface(_surface);
}

void OffscreenCanvas::clear(platform::Color colour) {
  if (!_renderer) return;
  // Clamps before scaling, so out-of-range values cannot wrap around in the byte: 0.5 becomes 128,
  // 1.7 becomes 255.
  auto channel = [](double f) { return static_cast<Uint8>(std::lround(std::clamp(f, 0.0, 1.0) * 255.0)); };
  SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(_renderer, channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a));
  SDL_RenderClear(_renderer);
}

platform::Image OffscreenCanvas::image() {
  platform::Image image;
  if (!_renderer) return image;
  // SDL may still hold queued drawing; without the flush the copy could miss it.
  SDL_RenderFlush(_renderer);
  image.width = _surface->w;
  image.height = _surface->h;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  SDL_LockSurface(_surface);
  for (int y = 0; y < image.height; ++y) {
    // Copied row by row because the surface's pitch may include padding, while the image's rows
    // are tightly packed.
    std::memcpy(&image.pixels[static_cast<std::size_t>(y) * image.width * 4],
                static_cast<const Uint8*>(_surface->pixels) + static_cast<std::size_t>(y) * _surface->pitch,
                static_cast<std::size_t>(image.width) * 4);
  }
  SDL_UnlockSurface(_surface);
  return image;
}

bool OffscreenCanvas::savePng(const std::string& path) {
  if (!_renderer) return false;
  SDL_RenderFlush(_renderer);
  if (IMG_SavePNG(_surface, path.c_str()) != 0) {
    platform::Log::process().write("sdl2: cannot write " + path + ": " + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace vantorix::sdl2
