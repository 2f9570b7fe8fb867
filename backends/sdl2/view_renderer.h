#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <SDL.h>

#include "platform/text/font.h"
#include "platform/ui/color.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/image.h"

namespace vantorix::sdl2 {

// Draws the kit's draw list (platform::drawList(), back to front) with an
// SDL_Renderer, over whatever the game drew before. Coordinates are screen
// points; `scale` pixels per point map them onto the renderer's output.
//
// What it draws for each view: the background colour (rounded by the corner
// radius), the content of labels, text fields, buttons and image views, and
// the border above the view's subviews. Opacity is the view's alpha times its
// ancestors'. Ancestors that mask to bounds clip, rounded where they are.
// Text is rasterised by the kit's own text engine, so it has the sizes the
// kit laid out with.
//
// Text, images and rounded shapes become textures that are kept while they are
// drawn: a label whose text and font stay the same reuses its texture from
// frame to frame; a texture not drawn for a few frames is released.
//
// The renderer is borrowed and must outlive this object. Main thread.
class ViewRenderer {
 public:
  explicit ViewRenderer(SDL_Renderer* renderer);
  ~ViewRenderer();
  ViewRenderer(const ViewRenderer&) = delete;
  ViewRenderer& operator=(const ViewRenderer&) = delete;

  void draw(const std::vector<platform::DrawItem>& items, double scale = 1.0);

  // How often text had to be rasterised into a new texture, and how many
  // text textures are kept now.
  std::size_t textTexturesCreated() const { return _textTexturesCreated; }
  std::size_t textTexturesKept() const { return _texts.size(); }

  // Releases every texture (they are made again when drawn).
  void clearCaches();

 private:
  struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
  };
  struct Cached {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t lastUsed = 0;
  };
  using TextKey = std::tuple<std::string, double, int, bool>;
  using ShapeKey = std::tuple<int, int, int, int>;  // width, height, radius and border in 1/8 px
  struct PendingBorder {
    const platform::View* view;
    PixelRect rect;
    double radius;
    double width;
    platform::Color colour;
    double opacity;
    std::optional<PixelRect> clip;
  };

  void drawItem(const platform::DrawItem& item);
  void drawBackground(const platform::DrawItem& item, const PixelRect& rect, platform::Color colour);
  void drawBorder(const PendingBorder& border);
  void drawLabel(const platform::DrawItem& item);
  void drawTextField(const platform::DrawItem& item);
  void drawButton(const platform::DrawItem& item);
  void drawImage(const platform::DrawItem& item, const PixelRect& rect);
  const Cached* textTexture(const std::string& text, const platform::Font& font);
  const Cached* shapeTexture(int width, int height, double radius, double border);
  const Cached* imageTexture(const std::shared_ptr<const platform::Image>& image);
  void blit(const Cached& texture, const PixelRect& dest, platform::Color colour, double opacity,
            const SDL_Rect* source = nullptr);

  PixelRect toPixels(const platform::Rect& rect) const;
  void setClip(const std::optional<PixelRect>& clip);
  void flushBorders(const platform::View* next);
  void evictUnused();

  SDL_Renderer* _renderer;
  double _scale = 1.0;
  std::uint64_t _frame = 0;
  std::optional<PixelRect> _clip;
  std::vector<PendingBorder> _borders;
  std::map<TextKey, Cached> _texts;
  std::map<ShapeKey, Cached> _shapes;
  std::map<const platform::Image*, std::pair<std::shared_ptr<const platform::Image>, Cached>> _images;
  std::size_t _textTexturesCreated = 0;
};

}  // namespace vantorix::sdl2
