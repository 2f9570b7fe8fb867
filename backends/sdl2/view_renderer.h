#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <SDL.h>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/text/font.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/frame_cache.h"

namespace vantorix::sdl2 {

// Rasterises an app's draw list (platform::drawList(), back to front) with an
// SDL_Renderer, over whatever the game drew before. Coordinates are screen
// points; the list's scale in pixels per point maps them onto the renderer's
// output.
//
// Supports every command: fills (rounded, or taking the corners of a rounded
// clip), borders, text runs rasterised by the kit's own text engine (so they
// have the sizes the kit laid out with), images stretched with linear
// filtering, and clips (rectangular for everything but fills). It knows
// nothing of views.
//
// Text, images and rounded shapes become textures that are kept while they are
// drawn: a text whose font stays the same reuses its texture from frame to
// frame; a texture not drawn for a few frames is released.
//
// The renderer is borrowed and must outlive this object. Main thread.
class ViewRenderer {
 public:
  explicit ViewRenderer(SDL_Renderer* renderer);
  ~ViewRenderer();
  ViewRenderer(const ViewRenderer&) = delete;
  ViewRenderer& operator=(const ViewRenderer&) = delete;

  void draw(const platform::DrawList& list);

  // How often text had to be rasterised into a new texture, and how many
  // text textures are kept now.
  std::size_t textTexturesCreated() const { return _textTexturesCreated; }
  std::size_t textTexturesKept() const { return _texts.size(); }

  // Releases every texture (they are made again when drawn).
  void clearCaches();

 private:
  using PixelRect = platform::PixelRect;
  struct Cached {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
  };
  using ShapeKey = std::tuple<int, int, int, int>;  // width, height, radius and border in 1/8 px

  void drawCommand(const platform::FillCommand& fill);
  void drawCommand(const platform::BorderCommand& border);
  void drawCommand(const platform::TextCommand& text);
  void drawCommand(const platform::ImageCommand& image);
  void drawCommand(const platform::PushClipCommand& clip);
  void drawCommand(const platform::PopClipCommand& clip);
  const Cached* textTexture(const std::string& text, const platform::Font& font);
  const Cached* shapeTexture(int width, int height, double radius, double border);
  const Cached* imageTexture(const std::shared_ptr<const platform::Image>& image);
  void blit(const Cached& texture, const PixelRect& dest, platform::Color colour, const SDL_Rect* source = nullptr);

  PixelRect toPixels(const platform::Rect& rect) const { return PixelRect::snapped(rect, _scale); }
  bool clippedAway() const { return _clips.clippedAway(); }
  void applyClip();
  void evictUnused();

  SDL_Renderer* _renderer;
  double _scale = 1.0;
  std::uint64_t _frame = 0;
  platform::PixelClipStack _clips;
  platform::TextCache<Cached> _texts;
  platform::FrameCache<ShapeKey, Cached> _shapes;
  // Each entry holds its picture, so the picture's address is not reused while cached.
  platform::FrameCache<const platform::Image*, std::pair<std::shared_ptr<const platform::Image>, Cached>> _images;
  std::size_t _textTexturesCreated = 0;
};

}  // namespace vantorix::sdl2
