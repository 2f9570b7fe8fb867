#include "software/software_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include <cairo.h>

namespace vantorix::software {
namespace {

using platform::Color;
using platform::Rect;

// Cairo's 32-bit pixels are native-endian words A, R, G, B; on a
// little-endian machine their bytes are B, G, R, A. Every colour and picture
// goes in with red and blue swapped, so the bytes come out R, G, B, A.
static_assert(std::endian::native == std::endian::little, "the pixel byte order assumes a little-endian machine");

// Text masks and pictures not drawn for this many frames are let go.
constexpr std::uint64_t kKeepFrames = 2;
constexpr auto destroy = [](auto& cached) { cairo_surface_destroy(cached.surface); };
constexpr auto destroyImage = [](auto& entry) { cairo_surface_destroy(entry.second.surface); };

// Only adds to the path; the caller fills or clips. The radius is held to half the shorter side,
// so a 40x20 box has corners of at most 10.
void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double radius) {
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2.0);
  if (radius <= 0.0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  constexpr double pi = std::numbers::pi;
  // Without a new sub-path, cairo_arc would draw a line from the current point to the first
  // corner, which matters when a border puts two shapes in one path. The straight sides come from
  // the lines cairo_arc itself adds between corners.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -pi / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, pi / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, pi / 2, pi);
  cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

}  // namespace

SoftwareRenderer::SoftwareRenderer() = default;

SoftwareRenderer::~SoftwareRenderer() {
  _texts.clear(destroy);
  _images.clear(destroyImage);
}

SoftwareRenderer::Result SoftwareRenderer::render(const platform::DrawList& list, const PixelBuffer& buffer) {
  _damage = {};
  if (!buffer.pixels || buffer.width <= 0 || buffer.height <= 0 || buffer.stride % 4 != 0 ||
      buffer.stride / 4 < buffer.width) {
    return Result::InvalidBuffer;
  }
  const bool sameBuffer = _last && _last->pixels == buffer.pixels && _last->width == buffer.width &&
                          _last->height == buffer.height && _last->stride == buffer.stride;
  if (sameBuffer && _last->list == list) {
    return Result::Unchanged;
  }
  _scale = list.scale();
  ++_frame;
  std::vector<PixelRect> commandBounds = bounds(list);
  const PixelRect whole{0, 0, buffer.width, buffer.height};
  PixelRect damage = whole;
  if (sameBuffer) {
    if (const auto changed = changedSinceLast(list, commandBounds)) damage = changed->intersection(whole);
  }
  _last.reset();
  if (damage.empty()) {
    // What changed draws no pixels here: the buffer already holds the picture.
    _last = Drawn{list, std::move(commandBounds), buffer.pixels, buffer.width, buffer.height, buffer.stride};
    evictUnused();
    return Result::Unchanged;
  }
  for (int y = damage.y; y < damage.y + damage.h; ++y) {
    std::memset(buffer.pixels + static_cast<std::size_t>(y) * buffer.stride + static_cast<std::size_t>(damage.x) * 4, 0,
                static_cast<std::size_t>(damage.w) * 4);
  }
  // Cairo draws into the damaged part alone, as a surface of its own moved by
  // whole pixels: a clip would change how a rounded clip's edge is shaded.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      buffer.pixels + static_cast<std::size_t>(damage.y) * buffer.stride + static_cast<std::size_t>(damage.x) * 4,
      CAIRO_FORMAT_ARGB32, damage.w, damage.h, buffer.stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return Result::InvalidBuffer;
  }
  cairo_surface_set_device_offset(surface, -damage.x, -damage.y);
  _cairo = cairo_create(surface);
  _clips.clear();
  const auto& commands = list.commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // A command wholly outside the damage would only be clipped away.
    if (!commandBounds[i].empty() && commandBounds[i].intersection(damage).empty()) continue;
    std::visit([this](const auto& c) { drawCommand(c); }, commands[i]);
  }
  cairo_destroy(_cairo);
  _cairo = nullptr;
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  _last = Drawn{list, std::move(commandBounds), buffer.pixels, buffer.width, buffer.height, buffer.stride};
  _damage = damage;
  evictUnused();
  return Result::Changed;
}

// The pixels each drawing command can touch (empty for clips, which draw
// nothing themselves). Every command stays inside its rectangle, text inside
// its mask.
std::vector<platform::PixelRect> SoftwareRenderer::bounds(const platform::DrawList& list) {
  std::vector<PixelRect> result;
  result.reserve(list.commands().size());
  for (const auto& command : list.commands()) {
    result.push_back(std::visit(
        [this](const auto& c) -> PixelRect {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, platform::TextCommand>) {
            cairo_surface_t* mask = textMask(c.text, c.font);
            if (!mask) return {};
            return {static_cast<int>(std::lround(c.origin.x * _scale)), static_cast<int>(std::lround(c.origin.y * _scale)),
                    cairo_image_surface_get_width(mask), cairo_image_surface_get_height(mask)};
          } else if constexpr (std::is_same_v<T, platform::PushClipCommand> ||
                               std::is_same_v<T, platform::PopClipCommand>) {
            return {};
          } else {
            return toPixels(c.rect);
          }
        },
        command));
  }
  return result;
}

// The union of what differs from the last frame, command by command: a
// command that changed, came or went leaves its old and its new pixels to be
// drawn again, and every other pixel is the same in both pictures. Absent
// when that cannot be told (another scale, or a clip that changed under
// commands that did not), and the whole buffer is drawn.
std::optional<platform::PixelRect> SoftwareRenderer::changedSinceLast(const platform::DrawList& list,
                                                                      const std::vector<PixelRect>& newBounds) const {
  if (_last->list.scale() != list.scale()) return std::nullopt;
  const auto& before = _last->list.commands();
  const auto& now = list.commands();
  const auto isClip = [](const platform::DrawCommand& c) {
    return std::holds_alternative<platform::PushClipCommand>(c) || std::holds_alternative<platform::PopClipCommand>(c);
  };
  PixelRect changed;
  const auto add = [&changed](const PixelRect& r) {
    if (r.empty()) return;
    if (changed.empty()) {
      changed = r;
      return;
    }
    const int x0 = std::min(changed.x, r.x), y0 = std::min(changed.y, r.y);
    const int x1 = std::max(changed.x + changed.w, r.x + r.w), y1 = std::max(changed.y + changed.h, r.y + r.h);
    changed = {x0, y0, x1 - x0, y1 - y0};
  };
  const std::size_t common = std::min(before.size(), now.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (before[i] == now[i]) continue;
    if (isClip(before[i]) || isClip(now[i])) return std::nullopt;
    add(_last->bounds[i]);
    add(newBounds[i]);
  }
  // Commands past the other list's end: clips among them clip only these.
  for (std::size_t i = common; i < before.size(); ++i) add(_last->bounds[i]);
  for (std::size_t i = common; i < now.size(); ++i) add(newBounds[i]);
  // Cairo shades the edge of a rounded clip that the surface cuts otherwise
  // than a whole one, so a fill taking such a clip's corners is drawn again
  // with all of the clip.
  for (bool grew = !changed.empty(); grew;) {
    grew = false;
    platform::PixelClipStack clips;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (const auto* push = std::get_if<platform::PushClipCommand>(&now[i])) {
        clips.push(toPixels(push->rect), push->cornerRadius);
      } else if (std::holds_alternative<platform::PopClipCommand>(now[i])) {
        clips.pop();
      } else if (const auto* fill = std::get_if<platform::FillCommand>(&now[i]); fill && fill->cornerRadius <= 0.0) {
        const auto* clip = clips.innermost();
        if (clip && clip->cornerRadius > 0.0 && !newBounds[i].intersection(changed).empty()) {
          const PixelRect inside = clip->rect.intersection(changed);
          if (inside.x != clip->rect.x || inside.y != clip->rect.y || inside.w != clip->rect.w ||
              inside.h != clip->rect.h) {
            add(clip->rect);
            grew = true;
          }
        }
      }
    }
  }
  return changed;
}

void SoftwareRenderer::applyClip() {
  // Cairo's clips can only shrink, so the old one is dropped first; otherwise a pop could not
  // bring back the larger area.
  cairo_reset_clip(_cairo);
  const auto* clip = _clips.innermost();
  if (!clip || clip->rect.empty()) return;  // nothing is drawn under an empty clip
  const PixelRect& c = clip->rect;
  cairo_rectangle(_cairo, c.x, c.y, c.w, c.h);
  cairo_clip(_cairo);
}

void SoftwareRenderer::setColour(const Color& colour) {
  // Blue goes in as red and red as blue. Opaque red is passed as (0, 0, 1) and stored as the word
  // 0xFF0000FF, whose bytes in memory are FF, 00, 00, FF: R, G, B, A. Other drawing that sets a
  // colour has to swap in the same way.
  cairo_set_source_rgba(_cairo, colour.b, colour.g, colour.r, std::clamp(colour.a, 0.0, 1.0));
}

void SoftwareRenderer::drawCommand(const platform::PushClipCommand& clip) {
  // The radius is kept in points and scaled where the fill uses it.
  _clips.push(toPixels(clip.rect), clip.cornerRadius);
  applyClip();
}

void SoftwareRenderer::drawCommand(const platform::PopClipCommand&) {
  _clips.pop();
  applyClip();
}

void SoftwareRenderer::drawCommand(const platform::FillCommand& fill) {
  PixelRect rect = toPixels(fill.rect);
  if (clippedAway() || rect.empty() || fill.colour.a <= 0.0) return;
  setColour(fill.colour);
  if (fill.cornerRadius > 0.0) {
    roundedRectangle(_cairo, rect.x, rect.y, rect.w, rect.h, fill.cornerRadius * _scale);
    cairo_fill(_cairo);
    return;
  }
  if (const auto* clip = _clips.innermost(); clip && clip->cornerRadius > 0.0) {
    // The rounded clip is needed for this fill alone, so it is set between save and restore. Its
    // path follows the clip's rectangle and not the fill's, which keeps the corners in place when
    // the fill covers only part of it.
    cairo_save(_cairo);
    roundedRectangle(_cairo, clip->rect.x, clip->rect.y, clip->rect.w, clip->rect.h, clip->cornerRadius * _scale);
    cairo_clip(_cairo);
    cairo_rectangle(_cairo, rect.x, rect.y, rect.w, rect.h);
    cairo_fill(_cairo);
    cairo_restore(_cairo);
    return;
  }
  cairo_rectangle(_cairo, rect.x, rect.y, rect.w, rect.h);
  cairo_fill(_cairo);
}

void SoftwareRenderer::drawCommand(const platform::BorderCommand& border) {
  PixelRect rect = toPixels(border.rect);
  if (clippedAway() || rect.empty() || border.colour.a <= 0.0) return;
  double radius = std::clamp(border.cornerRadius * _scale, 0.0, std::min(rect.w, rect.h) / 2.0);
  double width = border.width * _scale;
  setColour(border.colour);
  // Both outlines run in the same direction, so Cairo's default winding rule would fill the hole
  // too; even-odd leaves it open.
  cairo_set_fill_rule(_cairo, CAIRO_FILL_RULE_EVEN_ODD);
  roundedRectangle(_cairo, rect.x, rect.y, rect.w, rect.h, radius);
  double innerW = rect.w - 2 * width, innerH = rect.h - 2 * width;
  // A 40x20 box with radius 6 and width 2 gets an inner outline of 36x16 with radius 4. A border
  // that leaves no inside adds no inner outline and fills the box.
  if (innerW > 0.0 && innerH > 0.0) {
    roundedRectangle(_cairo, rect.x + width, rect.y + width, innerW, innerH, std::max(radius - width, 0.0));
  }
  cairo_fill(_cairo);
  // The rule stays set on the context, so the default is put back for later commands.
  cairo_set_fill_rule(_cairo, CAIRO_FILL_RULE_WINDING);
}

void SoftwareRenderer::drawCommand(const platform::TextCommand& text) {
  if (clippedAway()) return;
  cairo_surface_t* mask = textMask(text.text, text.font);
  if (!mask) return;
  setColour(text.colour);
  // The mask's alpha decides how much of the current colour is painted. Whole-pixel positions keep
  // the glyphs from being resampled.
  cairo_mask_surface(_cairo, mask, static_cast<double>(std::lround(text.origin.x * _scale)),
                     static_cast<double>(std::lround(text.origin.y * _scale)));
}

void SoftwareRenderer::drawCommand(const platform::ImageCommand& image) {
  PixelRect rect = toPixels(image.rect);
  if (clippedAway() || !image.image || rect.empty()) return;
  cairo_surface_t* surface = imageSurface(image.image);
  if (!surface) return;
  cairo_save(_cairo);
  // The clip is set before the transform because rect is in output pixels. It also bounds the
  // paint below, which would otherwise spread past the picture.
  cairo_rectangle(_cairo, rect.x, rect.y, rect.w, rect.h);
  cairo_clip(_cairo);
  cairo_translate(_cairo, rect.x, rect.y);
  // From here one unit is one pixel of the picture: a picture 50 wide in a rectangle of 200 is
  // scaled by 4.
  cairo_scale(_cairo, static_cast<double>(rect.w) / image.image->width,
              static_cast<double>(rect.h) / image.image->height);
  cairo_set_source_surface(_cairo, surface, 0, 0);
  // Filter and extend belong to the pattern made by cairo_set_source_surface, so they are set
  // after it.
  cairo_pattern_t* pattern = cairo_get_source(_cairo);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  // Repeats the edge pixels outwards, so that smoothing does not mix transparency into the
  // picture's borders.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(_cairo, std::clamp(image.opacity, 0.0, 1.0));
  cairo_restore(_cairo);
}

cairo_surface_t* SoftwareRenderer::textMask(const std::string& text, const platform::Font& font) {
  double size = font.size() * _scale;
  platform::TextCacheKey key = platform::textCacheKey(text, font, size);
  if (const Cached* found = _texts.use(key, _frame)) return found->surface;
  // The same rasterisation as the SDL2 backend's, so both show the same glyphs.
  platform::TextBitmap bitmap = _scale == 1.0 ? font.rasterise(text) : font.withSize(size).rasterise(text);
  Cached cached;
  if (bitmap.width > 0 && bitmap.height > 0) {
    cached.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, bitmap.width, bitmap.height);
    if (cairo_surface_status(cached.surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(cached.surface);
      unsigned char* data = cairo_image_surface_get_data(cached.surface);
      int stride = cairo_image_surface_get_stride(cached.surface);
      for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(data + static_cast<std::size_t>(y) * stride,
                    bitmap.coverage.data() + static_cast<std::size_t>(y) * bitmap.width, bitmap.width);
      }
      cairo_surface_mark_dirty(cached.surface);
    } else {
      cairo_surface_destroy(cached.surface);
      cached.surface = nullptr;
    }
  }
  return _texts.add(std::move(key), cached, _frame).surface;
}

cairo_surface_t* SoftwareRenderer::imageSurface(const std::shared_ptr<const platform::Image>& image) {
  if (const auto* found = _images.use(image.get(), _frame)) return found->second.surface;
  if (image->width <= 0 || image->height <= 0 ||
      image->pixels.size() < static_cast<std::size_t>(image->width) * image->height * 4) {
    return nullptr;
  }
  Cached cached;
  cached.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height);
  if (cairo_surface_status(cached.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(cached.surface);
    return nullptr;
  }
  cairo_surface_flush(cached.surface);
  unsigned char* data = cairo_image_surface_get_data(cached.surface);
  int stride = cairo_image_surface_get_stride(cached.surface);
  // Straight R, G, B, A to premultiplied words, red and blue swapped.
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* src = image->pixels.data() + static_cast<std::size_t>(y) * image->width * 4;
    for (int x = 0; x < image->width; ++x, src += 4) {
      std::uint32_t a = src[3];
      auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (premultiply(src[2]) << 16) | (premultiply(src[1]) << 8) | premultiply(src[0]);
    }
  }
  cairo_surface_mark_dirty(cached.surface);
  return _images.add(image.get(), std::make_pair(image, cached), _frame).second.surface;
}

void SoftwareRenderer::evictUnused() {
  _texts.evictUnused(_frame, kKeepFrames, destroy);
  _images.evictUnused(_frame, kKeepFrames, destroyImage);
}

}  // namespace vantorix::software
