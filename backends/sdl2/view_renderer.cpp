#include "sdl2/view_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

namespace vantorix::sdl2 {
namespace {

using platform::Color;
using platform::Rect;

// Textures not drawn for this many frames are released.
constexpr std::uint64_t kKeepFrames = 2;
// The text cursor of the field being edited.
const Color kCaretColour{0.0, 0.478, 1.0, 1.0};
constexpr double kCaretWidth = 2.0;

Uint8 channel(double fraction) { return static_cast<Uint8>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0)); }

int eighths(double pixels) { return static_cast<int>(std::lround(pixels * 8.0)); }

// Signed distance from a pixel centre to the edge of a rounded rectangle of
// half-size (hx, hy) and corner radius r centred at the origin; negative inside.
double roundedDistance(double px, double py, double hx, double hy, double r) {
  double qx = std::abs(px) - (hx - r);
  double qy = std::abs(py) - (hy - r);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

}  // namespace

ViewRenderer::ViewRenderer(SDL_Renderer* renderer) : _renderer(renderer) {}

ViewRenderer::~ViewRenderer() { clearCaches(); }

void ViewRenderer::clearCaches() {
  for (auto& [key, cached] : _texts) SDL_DestroyTexture(cached.texture);
  for (auto& [key, cached] : _shapes) SDL_DestroyTexture(cached.texture);
  for (auto& [key, entry] : _images) SDL_DestroyTexture(entry.second.texture);
  _texts.clear();
  _shapes.clear();
  _images.clear();
}

void ViewRenderer::draw(const std::vector<platform::DrawItem>& items, double scale) {
  _scale = scale > 0.0 ? scale : 1.0;
  ++_frame;

  // Leave the renderer as the game had it.
  Uint8 r, g, b, a;
  SDL_GetRenderDrawColor(_renderer, &r, &g, &b, &a);
  SDL_BlendMode blend;
  SDL_GetRenderDrawBlendMode(_renderer, &blend);
  SDL_Rect hostClip;
  SDL_RenderGetClipRect(_renderer, &hostClip);
  bool hostClipped = SDL_RenderIsClipEnabled(_renderer);

  SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
  _clip.reset();
  SDL_RenderSetClipRect(_renderer, nullptr);
  for (const auto& item : items) drawItem(item);
  flushBorders(nullptr);

  SDL_RenderSetClipRect(_renderer, hostClipped ? &hostClip : nullptr);
  SDL_SetRenderDrawBlendMode(_renderer, blend);
  SDL_SetRenderDrawColor(_renderer, r, g, b, a);
  evictUnused();
}

ViewRenderer::PixelRect ViewRenderer::toPixels(const Rect& rect) const {
  int x0 = static_cast<int>(std::lround(rect.minX() * _scale));
  int y0 = static_cast<int>(std::lround(rect.minY() * _scale));
  int x1 = static_cast<int>(std::lround(rect.maxX() * _scale));
  int y1 = static_cast<int>(std::lround(rect.maxY() * _scale));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void ViewRenderer::setClip(const std::optional<PixelRect>& clip) {
  if (!clip) {
    SDL_RenderSetClipRect(_renderer, nullptr);
  } else {
    SDL_Rect rect{clip->x, clip->y, clip->w, clip->h};
    SDL_RenderSetClipRect(_renderer, &rect);
  }
  _clip = clip;
}

void ViewRenderer::flushBorders(const platform::View* next) {
  // A border lies above the view's subviews: it is drawn once the list has
  // moved past the last of them.
  while (!_borders.empty() && (!next || !next->isDescendantOf(_borders.back().view))) {
    PendingBorder border = _borders.back();
    _borders.pop_back();
    drawBorder(border);
  }
}

void ViewRenderer::drawItem(const platform::DrawItem& item) {
  const platform::View& view = *item.view;
  flushBorders(&view);

  std::optional<PixelRect> clip;
  if (item.clip) {
    clip = toPixels(*item.clip);
    if (clip->empty()) return;
  }
  setClip(clip);

  PixelRect rect = toPixels(item.screenFrame);
  if (auto colour = view.backgroundColor()) drawBackground(item, rect, *colour);

  if (dynamic_cast<const platform::Label*>(&view)) {
    drawLabel(item);
  } else if (dynamic_cast<const platform::TextField*>(&view)) {
    drawTextField(item);
  } else if (dynamic_cast<const platform::Button*>(&view)) {
    drawButton(item);
  } else if (dynamic_cast<const platform::ImageView*>(&view)) {
    drawImage(item, rect);
  }

  if (view.borderWidth() > 0.0) {
    _borders.push_back({&view, rect, view.cornerRadius(), view.borderWidth(), view.borderColor(), item.opacity, clip});
  }
}

void ViewRenderer::drawBackground(const platform::DrawItem& item, const PixelRect& rect, Color colour) {
  if (rect.empty() || colour.a * item.opacity <= 0.0) return;
  double radius = item.view->cornerRadius();
  if (radius > 0.0) {
    if (const Cached* shape = shapeTexture(rect.w, rect.h, radius * _scale, 0.0)) blit(*shape, rect, colour, item.opacity);
    return;
  }
  if (item.clip && item.clipCornerRadius && *item.clipCornerRadius > 0.0 && _clip) {
    // Inside a rounded ancestor that clips: take the part of the ancestor's
    // rounded shape that this view covers.
    const PixelRect& c = *_clip;
    int x0 = std::max(rect.x, c.x), y0 = std::max(rect.y, c.y);
    int x1 = std::min(rect.x + rect.w, c.x + c.w), y1 = std::min(rect.y + rect.h, c.y + c.h);
    if (x1 <= x0 || y1 <= y0) return;
    if (const Cached* shape = shapeTexture(c.w, c.h, *item.clipCornerRadius * _scale, 0.0)) {
      SDL_Rect source{x0 - c.x, y0 - c.y, x1 - x0, y1 - y0};
      blit(*shape, {x0, y0, x1 - x0, y1 - y0}, colour, item.opacity, &source);
    }
    return;
  }
  Uint8 alpha = channel(colour.a * item.opacity);
  SDL_SetRenderDrawColor(_renderer, channel(colour.r), channel(colour.g), channel(colour.b), alpha);
  // An opaque fill replaces what is beneath: no blending, which costs the
  // software renderer most of a full-screen frame.
  if (alpha == 255) SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
  SDL_Rect fill{rect.x, rect.y, rect.w, rect.h};
  SDL_RenderFillRect(_renderer, &fill);
  if (alpha == 255) SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
}

void ViewRenderer::drawBorder(const PendingBorder& border) {
  if (border.rect.empty() || border.colour.a * border.opacity <= 0.0) return;
  setClip(border.clip);
  if (const Cached* ring = shapeTexture(border.rect.w, border.rect.h, border.radius * _scale, border.width * _scale)) {
    blit(*ring, border.rect, border.colour, border.opacity);
  }
}

void ViewRenderer::drawLabel(const platform::DrawItem& item) {
  const auto& label = static_cast<const platform::Label&>(*item.view);
  if (label.text().empty()) return;
  platform::Font font = label.displayFont();
  std::vector<std::string> lines = label.displayLines();
  const Rect& frame = item.screenFrame;
  double lineHeight = font.lineHeight();
  double y = frame.minY() + (frame.height() - lineHeight * static_cast<double>(lines.size())) / 2.0;
  for (const auto& line : lines) {
    if (const Cached* text = textTexture(line, font)) {
      double width = text->width / _scale;
      double x = frame.minX();
      if (label.textAlignment() == platform::TextAlignment::Center) x += (frame.width() - width) / 2.0;
      if (label.textAlignment() == platform::TextAlignment::Right) x += frame.width() - width;
      if (text->texture) {
        blit(*text, {static_cast<int>(std::lround(x * _scale)), static_cast<int>(std::lround(y * _scale)), text->width,
                     text->height},
             label.textColor(), item.opacity);
      }
    }
    y += lineHeight;
  }
}

void ViewRenderer::drawTextField(const platform::DrawItem& item) {
  const auto& field = static_cast<const platform::TextField&>(*item.view);
  Rect local = field.textRect();
  Rect bounds = field.bounds();
  Rect box{item.screenFrame.minX() + local.minX() - bounds.minX(), item.screenFrame.minY() + local.minY() - bounds.minY(),
           local.width(), local.height()};

  // The text stays inside its rectangle (and the ancestors' clip).
  PixelRect boxPixels = toPixels(box);
  std::optional<PixelRect> saved = _clip;
  PixelRect clip = boxPixels;
  if (_clip) {
    int x0 = std::max(clip.x, _clip->x), y0 = std::max(clip.y, _clip->y);
    int x1 = std::min(clip.x + clip.w, _clip->x + _clip->w), y1 = std::min(clip.y + clip.h, _clip->y + _clip->h);
    clip = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }
  if (clip.empty()) return;
  setClip(clip);

  const platform::Font& font = field.font();
  double lineHeight = font.lineHeight();
  double y = box.minY() + (box.height() - lineHeight) / 2.0;
  bool placeholder = field.isShowingPlaceholder();
  std::string text = field.displayText();
  double width = 0.0;
  const Cached* texture = text.empty() ? nullptr : textTexture(text, font);
  if (texture) width = texture->width / _scale;
  bool editing = field.isEditing();
  double x = box.minX();
  // While editing a text longer than the field, its end stays in sight.
  if (editing && !placeholder && width + kCaretWidth > box.width()) x = box.maxX() - width - kCaretWidth;
  if (texture && texture->texture) {
    blit(*texture, {static_cast<int>(std::lround(x * _scale)), static_cast<int>(std::lround(y * _scale)), texture->width,
                    texture->height},
         placeholder ? field.placeholderColor() : field.textColor(), item.opacity);
  }
  if (editing) {
    double caretX = placeholder ? box.minX() : x + width;
    Rect caret{caretX, y + lineHeight * 0.1, kCaretWidth, lineHeight * 0.8};
    PixelRect caretPixels = toPixels(caret);
    SDL_SetRenderDrawColor(_renderer, channel(kCaretColour.r), channel(kCaretColour.g), channel(kCaretColour.b),
                           channel(kCaretColour.a * item.opacity));
    SDL_Rect fill{caretPixels.x, caretPixels.y, caretPixels.w, caretPixels.h};
    SDL_RenderFillRect(_renderer, &fill);
  }
  setClip(saved);
}

void ViewRenderer::drawButton(const platform::DrawItem& item) {
  const auto& button = static_cast<const platform::Button&>(*item.view);
  std::string title = button.currentTitle();
  if (title.empty()) return;
  const platform::Font& font = button.titleFont();
  const Cached* texture = textTexture(title, font);
  if (!texture || !texture->texture) return;
  const Rect& frame = item.screenFrame;
  double x = frame.minX() + (frame.width() - texture->width / _scale) / 2.0;
  double y = frame.minY() + (frame.height() - font.lineHeight()) / 2.0;
  blit(*texture, {static_cast<int>(std::lround(x * _scale)), static_cast<int>(std::lround(y * _scale)), texture->width,
                  texture->height},
       button.currentTitleColor(), item.opacity);
}

void ViewRenderer::drawImage(const platform::DrawItem& item, const PixelRect& rect) {
  const auto& imageView = static_cast<const platform::ImageView&>(*item.view);
  auto image = imageView.image();
  if (!image || rect.empty()) return;
  if (const Cached* texture = imageTexture(image)) blit(*texture, rect, Color::white(), item.opacity);
}

void ViewRenderer::blit(const Cached& texture, const PixelRect& dest, Color colour, double opacity,
                        const SDL_Rect* source) {
  if (!texture.texture) return;
  SDL_SetTextureColorMod(texture.texture, channel(colour.r), channel(colour.g), channel(colour.b));
  SDL_SetTextureAlphaMod(texture.texture, channel(colour.a * opacity));
  SDL_Rect d{dest.x, dest.y, dest.w, dest.h};
  SDL_RenderCopy(_renderer, texture.texture, source, &d);
}

const ViewRenderer::Cached* ViewRenderer::textTexture(const std::string& text, const platform::Font& font) {
  double size = font.size() * _scale;
  TextKey key{text, size, static_cast<int>(font.weight()), font.hasMonospacedDigits()};
  auto found = _texts.find(key);
  if (found != _texts.end()) {
    found->second.lastUsed = _frame;
    return &found->second;
  }
  platform::TextBitmap bitmap = _scale == 1.0 ? font.rasterise(text) : font.withSize(size).rasterise(text);
  Cached cached;
  cached.lastUsed = _frame;
  cached.width = bitmap.width;
  cached.height = bitmap.height;
  if (bitmap.width > 0 && bitmap.height > 0) {
    cached.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, bitmap.width,
                                       bitmap.height);
    if (cached.texture) {
      std::vector<Uint32> pixels(bitmap.coverage.size());
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (Uint32{bitmap.coverage[i]} << 24) | 0x00FFFFFFu;
      SDL_UpdateTexture(cached.texture, nullptr, pixels.data(), bitmap.width * 4);
      SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
    }
  }
  ++_textTexturesCreated;
  return &_texts.emplace(std::move(key), cached).first->second;
}

const ViewRenderer::Cached* ViewRenderer::shapeTexture(int width, int height, double radius, double border) {
  if (width <= 0 || height <= 0) return nullptr;
  double hx = width / 2.0, hy = height / 2.0;
  radius = std::clamp(radius, 0.0, std::min(hx, hy));
  ShapeKey key{width, height, eighths(radius), eighths(border)};
  auto found = _shapes.find(key);
  if (found != _shapes.end()) {
    found->second.lastUsed = _frame;
    return &found->second;
  }
  // Coverage of the rounded rectangle (or of its outline `border` wide),
  // one sample per pixel centre with a one-pixel soft edge.
  std::vector<Uint32> pixels(static_cast<std::size_t>(width) * height);
  double innerRadius = std::max(radius - border, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double px = x + 0.5 - hx, py = y + 0.5 - hy;
      double cover = coverage(roundedDistance(px, py, hx, hy, radius));
      if (border > 0.0) {
        double ix = hx - border, iy = hy - border;
        double inner = ix > 0.0 && iy > 0.0 ? coverage(roundedDistance(px, py, ix, iy, std::min(innerRadius, std::min(ix, iy)))) : 0.0;
        cover = std::clamp(cover - inner, 0.0, 1.0);
      }
      pixels[static_cast<std::size_t>(y) * width + x] = (Uint32{channel(cover)} << 24) | 0x00FFFFFFu;
    }
  }
  Cached cached;
  cached.lastUsed = _frame;
  cached.width = width;
  cached.height = height;
  cached.texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (cached.texture) {
    SDL_UpdateTexture(cached.texture, nullptr, pixels.data(), width * 4);
    SDL_SetTextureBlendMode(cached.texture, SDL_BLENDMODE_BLEND);
  }
  return &_shapes.emplace(key, cached).first->second;
}

const ViewRenderer::Cached* ViewRenderer::imageTexture(const std::shared_ptr<const platform::Image>& image) {
  auto found = _images.find(image.get());
  if (found != _images.end()) {
    found->second.second.lastUsed = _frame;
    return &found->second.second;
  }
  if (image->width <= 0 || image->height <= 0 ||
      image->pixels.size() < static_cast<std::size_t>(image->width) * image->height * 4) {
    return nullptr;
  }
  Cached cached;
  cached.lastUsed = _frame;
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
  // The entry holds the picture, so its address is not reused while cached.
  return &_images.emplace(image.get(), std::make_pair(image, cached)).first->second.second;
}

void ViewRenderer::evictUnused() {
  auto stale = [this](const Cached& c) { return c.lastUsed + kKeepFrames < _frame; };
  for (auto it = _texts.begin(); it != _texts.end();) {
    if (stale(it->second)) {
      SDL_DestroyTexture(it->second.texture);
      it = _texts.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = _shapes.begin(); it != _shapes.end();) {
    if (stale(it->second)) {
      SDL_DestroyTexture(it->second.texture);
      it = _shapes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = _images.begin(); it != _images.end();) {
    if (stale(it->second.second)) {
      SDL_DestroyTexture(it->second.second.texture);
      it = _images.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vantorix::sdl2
