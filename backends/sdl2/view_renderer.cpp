/*
 * Draws a list of commands in screen points with an SDL renderer. draw() saves the renderer's
 * state, sends each command to its drawCommand() overload and puts the state back. Plain fills go
 * straight to SDL; rounded shapes, borders, text and images are looked up in, or added to, texture
 * caches and copied by blit(). The clip stack is shared by the commands of one list, so their
 * order matters. The frame counter marks which textures were used, and evictUnused() works from it
 * at the end of each draw.
 */
#include "sdl2/view_renderer.h"

#include <algorithm>
#include <cmath>

namespace vantorix::sdl2 {
namespace {

using platform::Color;
using platform::Rect;

// Textures not drawn for this many frames are released.
constexpr std::uint64_t kKeepFrames = 2;
constexpr auto destroy = [](auto& cached) { SDL_DestroyTexture(cached.texture); };
// Image entries are pairs of the picture and its Cached, hence the extra step to the texture.
constexpr auto destroyImage = [](auto& entry) { SDL_DestroyTexture(entry.second.texture); };

Uint8 channel(double fraction) { return static_cast<Uint8>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0)); }

// Makes sizes comparable in cache keys: 10.0 and 10.05 pixels both become 80 and share a texture.
int eighths(double pixels) { return static_cast<int>(std::lround(pixels * 8.0)); }

// Signed distance from a pixel centre to the edge of a rounded rectangle of
// half-size (hx, hy) and corner radius r centred at the origin; negative inside.
double roundedDistance(double px, double py, double hx, double hy, double r) {
  // The corner circles' centres form an inner rectangle, and q is how far the point lies beyond it
  // on each axis. With half-size 10 and radius 4, the point (9.5, 0) has qx 3.5 and qy -6, giving
  // 3.5 - 4 = -0.5, just inside. The point (9.5, 9.5) gives about 4.95 - 4 = 0.95, outside the
  // rounded corner.
  double qx = std::abs(px) - (hx - r);
  double qy = std::abs(py) - (hy - r);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

// Turns distance into a one-pixel ramp: -0.5 or less is fully covered, 0 is half, 0.5 or more is
// empty.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

}  // namespace

ViewRenderer::ViewRenderer(SDL_Renderer* renderer) : _renderer(renderer) {}

ViewRenderer::~ViewRenderer() { clearCaches(); }

// Needs the renderer to be alive still, as the textures were created from it; the destructor
// relies on this too.
void ViewRenderer::clearCaches() {
  _texts.clear(destroy);
  _shapes.clear(destroy);
  _images.clear(destroyImage);
}

void ViewRenderer::draw(const platform::DrawList& list) {
  _scale = list.scale();
  // Raised before any command runs, since the caches stamp what they hand out with this number.
  ++_frame;

  // Leave the renderer as the game had it.
  Uint8 r, g, b, a;
  SDL_GetRenderDrawColor(_renderer, &r, &g, &b, &a);
  SDL_BlendMode blend;
  SDL_GetRenderDrawBlendMode(_renderer, &blend);
  SDL_Rect hostClip;
  SDL_RenderGetClipRect(_renderer, &hostClip);
  // Asked for separately, because the rectangle alone does not tell whether clipping was on.
  bool hostClipped = SDL_RenderIsClipEnabled(_renderer);

  // Blending is the resting state between commands; a fill that turns it off must turn it on
  // again.
  SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
  // Starts without clips, so pushes left open by an earlier list have no effect. applyClip() then
  // lifts the game's own clip rectangle until the end of the draw.
  _clips.clear();
  applyClip();
  for (const auto& command : list.commands()) {
    std::visit([this](const auto& c) { drawCommand(c); }, command);
  }

  SDL_RenderSetClipRect(_renderer, hostClipped ? &hostClip : nullptr);
  SDL_SetRenderDrawBlendMode(_renderer, blend);
  SDL_SetRenderDrawColor(_renderer, r, g, b, a);
  evictUnused();
}

void ViewRenderer::applyClip() {
  const auto* clip = _clips.innermost();
  if (!clip || clip->rect.empty()) {
    // Nothing is drawn under an empty clip, so it needs no clip rectangle.
    SDL_RenderSetClipRect(_renderer, nullptr);
  } else {
    const PixelRect& c = clip->rect;
    SDL_Rect rect{c.x, c.y, c.w, c.h};
    SDL_RenderSetClipRect(_renderer, &rect);
  }
}

void ViewRenderer::drawCommand(const platform::PushClipCommand& clip) {
  // The rectangle is stored in pixels but the radius in points; the fill that uses the radius
  // multiplies it by the scale.
  _clips.push(toPixels(clip.rect), clip.cornerRadius);
  applyClip();
}

void ViewRenderer::drawCommand(const platform::PopClipCommand&) {
  _clips.pop();
  // SDL holds just one clip rectangle, so the enclosing clip has to be set again.
  applyClip();
}

// Takes one of three ways: a fill with its own radius uses a rounded texture, a square fill in a
// rounded clip borrows the clip's shape, and the rest is a plain rectangle.
void ViewRenderer::drawCommand(const platform::FillCommand& fill) {
  PixelRect rect = toPixels(fill.rect);
  const Color& colour = fill.colour;
  if (clippedAway() || rect.empty() || colour.a <= 0.0) return;
  if (fill.cornerRadius > 0.0) {
    if (const Cached* shape = shapeTexture(rect.w, rect.h, fill.cornerRadius * _scale, 0.0)) blit(*shape, rect, colour);
    return;
  }
  if (const auto* clip = _clips.innermost(); clip && clip->cornerRadius > 0.0) {
    // Inside a rounded clip: take the part of the clip's rounded shape that
    // the fill covers.
    const PixelRect& c = clip->rect;
    PixelRect part = rect.intersection(c);
    if (part.empty()) return;
    if (const Cached* shape = shapeTexture(c.w, c.h, clip->cornerRadius * _scale, 0.0)) {
      // For a clip at (10, 10) of 100 x 50 and a fill at (0, 10) of 60 x 50, the part is (10, 10)
      // of 50 x 50 and the source starts at (0, 0), so it carries the clip's two left corners.
      // Source and part are equally large, so nothing is stretched.
      SDL_Rect source{part.x - c.x, part.y - c.y, part.w, part.h};
      blit(*shape, part, colour, &source);
    }
    return;
  }
  // Opacity is judged on the rounded byte: an alpha of 0.999 becomes 255 and counts as opaque.
  Uint8 alpha = channel(colour.a);
  SDL_SetRenderDrawColor(_renderer, channel(colour.r), channel(colour.g), channel(colour.b), alpha);
  // An opaque fill replaces what is beneath: no blending, which costs the
  // software renderer most of a full-screen frame.
  if (alpha == 255) SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
  SDL_Rect area{rect.x, rect.y, rect.w, rect.h};
  SDL_RenderFillRect(_renderer, &area);
  if (alpha == 255) SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
}

void ViewRenderer::drawCommand(const platform::BorderCommand& border) {
  PixelRect rect = toPixels(border.rect);
  if (clippedAway() || rect.empty() || border.colour.a <= 0.0) return;
  if (const Cached* ring = shapeTexture(rect.w, rect.h, border.cornerRadius * _scale, border.width * _scale)) {
    blit(*ring, rect, border.colour);
  }
}

void ViewRenderer::drawCommand(const platform::TextCommand& text) {
  if (clippedAway()) return;
  const Cached* texture = textTexture(text.text, text.font);
  // Text without any pixels has a cache entry but no texture.
  if (!texture || !texture->texture) return;
  // The bitmap is already at pixel size, so it is copied one to one; rounding the origin to whole
  // pixels keeps glyphs from being resampled.
  blit(*texture,
       {static_cast<int>(std::lround(text.origin.x * _scale)), static_cast<int>(std::lround(text.origin.y * _scale)),
        texture->width, texture->height},
       text.colour);
}

void ViewRenderer::drawCommand(const platform::ImageCommand& image) {
  PixelRect rect = toPixels(image.rect);
  if (clippedAway() || !image.image || rect.empty()) return;
  // White leaves the picture's colours as they are, so only the opacity has an effect.
  if (const Cached* texture = imageTexture(image.image)) blit(*texture, rect, Color::white().withAlpha(image.opacity));
}

// Tints by multiplication: masks are white with coverage as alpha, so they come out in `colour`.
// The modulation stays on the texture, and one texture can serve several colours, so both values
// are set on every call.
void ViewRenderer::blit(const Cached& texture, const PixelRect& dest, Color colour, const SDL_Rect* source) {
  if (!texture.texture) return;
  SDL_SetTextureColorMod(texture.texture, channel(colour.r), channel(colour.g), channel(colour.b));
  SDL_SetTextureAlphaMod(texture.texture, channel(colour.a));
  SDL_Rect d{dest.x, dest.y, dest.w, dest.h};
  SDL_RenderCopy(_renderer, texture.texture, source, &d);
}

const ViewRenderer::Cached* ViewRenderer::textTexture(const std::string& text, const platform::Font& font) {
  double size = font.size() * _scale;
  // The key uses the size in pixels, so a change of scale makes new textures. Colour is not passed
  // in, because blit() applies it.
  platform::TextCacheKey key = platform::textCacheKey(text, font, size);
  if (const Cached* found = _texts.use(key, _frame)) return found;
  platform::TextBitmap bitmap = _scale == 1.0 ? font.rasterise(text) : font.withSize(size).rasterise(text);
  Cached cached;
  cached.width = bitmap.width;
  cached.height = bitmap.height;
  // An empty bitmap gets no texture but is still cached below, so the text is not rasterised again
  // in each frame.
  if (bitmap.width > 0 && bitmap.height > 0) {
    cached.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, bitmap.width,
                                       bitmap.height);
    if (cached.texture) {
      std::vector<Uint32> pixels(bitmap.coverage.size());
      // Alpha is the top byte of an ARGB8888 word: a coverage of 0x80 becomes 0x80FFFFFF,
      // half-covered white.
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (Uint32{bitmap.coverage[i]} << 24) | 0x00FFFFFFu;
      SDL_UpdateTexture(cached.texture, nullptr, pixels.data(), bitmap.width * 4);
      SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    }
  }
  ++_textTexturesCreated;
  return &_texts.add(std::move(key), cached, _frame);
}

const ViewRenderer::Cached* ViewRenderer::shapeTexture(int width, int height, double radius, double border) {
  if (width <= 0 || height <= 0) return nullptr;
  double hx = width / 2.0, hy = height / 2.0;
  // Limited to half the shorter side, so a 40 x 20 shape asked for radius 15 gets 10. Clamping
  // before the key is built lets all larger radii share that entry.
  radius = std::clamp(radius, 0.0, std::min(hx, hy));
  ShapeKey key{width, height, eighths(radius), eighths(border)};
  if (const Cached* found = _shapes.use(key, _frame)) return found;
  // Coverage of the rounded rectangle (or of its outline `border` wide),
  // one sample per pixel centre with a one-pixel soft edge.
  std::vector<Uint32> pixels(static_cast<std::size_t>(width) * height);
  // Reducing the radius by the border keeps the inner and outer corners concentric.
  double innerRadius = std::max(radius - border, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double px = x + 0.5 - hx, py = y + 0.5 - hy;
      double cover = coverage(roundedDistance(px, py, hx, hy, radius));
      if (border > 0.0) {
        double ix = hx - border, iy = hy - border;
        // A ring is the outer shape minus one shrunk by the border on each side. At width 100 and
        // border 2, halfway down, column 98 is inside the outer shape and outside the inner, so it
        // is drawn; column 97 is inside both and cancels to 0. A border that leaves no inner area
        // gives a solid shape.
        double inner = ix > 0.0 && iy > 0.0 ? coverage(roundedDistance(px, py, ix, iy, std::min(innerRadius, std::min(ix, iy)))) : 0.0;
        cover = std::clamp(cover - inner, 0.0, 1.0);
      }
      pixels[static_cast<std::size_t>(y) * width + x] = (Uint32{channel(cover)} << 24) | 0x00FFFFFFu;
    }
  }
  Cached cached;
  cached.width = width;
  cached.height = height;
  cached.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (cached.texture) {
    SDL_UpdateTexture(cached.texture, nullptr, pixels.data(), width * 4);
    SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
  }
  return &_shapes.add(key, cached, _frame);
}

const ViewRenderer::Cached* ViewRenderer::imageTexture(const std::shared_ptr<const platform::Image>& image) {
  // Looked up by address rather than content, so equal pictures held in two objects get a texture
  // each.
  if (const auto* found = _images.use(image.get(), _frame)) return &found->second;
  // SDL_UpdateTexture() reads width x height x 4 bytes, so a picture with a shorter buffer is
  // refused before it gets there.
  if (image->width <= 0 || image->height <= 0 ||
      image->pixels.size() < static_cast<std::size_t>(image->width) * image->height * 4) {
    return nullptr;
  }
  Cached cached;
  cached.width = image->width;
  cached.height = image->height;
  // The picture's bytes are R, G, B, A in memory order.
  cached.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, image->width,
                                     image->height);
  if (cached.texture) {
    SDL_UpdateTexture(cached.texture, nullptr, image->pixels.data(), image->width * 4);
    SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(cached.texture, SDL_ScaleModeLinear);
  }
  return &_images.add(image.get(), std::make_pair(image, cached), _frame).second;
}

void ViewRenderer::evictUnused() {
  // Must follow the commands: by now whatever this frame drew carries the current frame number and
  // is kept.
  _texts.evictUnused(_frame, kKeepFrames, destroy);
  _shapes.evictUnused(_frame, kKeepFrames, destroy);
  _images.evictUnused(_frame, kKeepFrames, destroyImage);
}

}  // namespace vantorix::sdl2
