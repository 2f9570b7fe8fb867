#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/text/font.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/frame_cache.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vantorix::software {

// A caller's pixels: `height` rows of `width` pixels, each four bytes R, G, B,
// A with the colour premultiplied by the alpha, rows `stride` bytes apart
// (a multiple of 4, at least width × 4). Borrowed, never freed.
struct PixelBuffer {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Rasterises the kit's draw list with Cairo into a caller's buffer, so that an
// engine can lay the kit's views over its own frame as one texture. The list's
// scale in pixels per point maps its points onto the buffer.
//
// Supports every command: fills (rounded, or taking the corners of a rounded
// clip), borders, text runs rasterised by the kit's own text engine (so they
// have the sizes the kit laid out with), images stretched bilinearly, and
// clips (rectangular for everything but fills). Rectangles are snapped to
// whole pixels the way the SDL2 backend snaps them, so the two draw the same
// pictures up to the antialiasing of curved edges.
//
// Dirty tracking: a list equal to the one drawn last into the same buffer is
// not drawn again; render() says so and leaves the buffer as it is. When it
// differs, only the union of what changed since that buffer's last frame is
// cleared and drawn again (damage()), so a moving label costs its own pixels,
// not the whole buffer's; the picture is the one a full repaint makes.
//
// Text masks and converted pictures are kept while they are drawn and let go
// a few frames after. Little-endian machines only. Main thread (any one
// thread at a time).
class SoftwareRenderer {
 public:
  enum class Result {
    Changed,        // the buffer holds the new picture
    Unchanged,      // the picture is the one the buffer already holds
    InvalidBuffer,  // no pixels, a size below one pixel, or a stride too small or not a multiple of 4
  };

  SoftwareRenderer();
  ~SoftwareRenderer();
  SoftwareRenderer(const SoftwareRenderer&) = delete;
  SoftwareRenderer& operator=(const SoftwareRenderer&) = delete;

  // Replaces the buffer's contents with `list` over transparent pixels,
  // unless nothing changed since the last call.
  Result render(const platform::DrawList& list, const PixelBuffer& buffer);
  // The next render() draws even if its list is unchanged (for a buffer the
  // caller has written to meanwhile), and draws the whole buffer.
  void invalidate() { _last.reset(); }
  // The pixels the last render() wrote: the whole buffer on its first frame
  // (or after invalidate(), or with another buffer or scale), else the union
  // of what changed; empty when it returned anything but Changed.
  platform::PixelRect damage() const { return _damage; }

 private:
  using PixelRect = platform::PixelRect;
  struct Cached {
    cairo_surface_t* surface = nullptr;
  };
  struct Drawn {
    platform::DrawList list;
    std::vector<PixelRect> bounds;  // of each command, as bounds() gave them
    std::uint8_t* pixels;
    int width, height, stride;
  };

  void drawCommand(const platform::FillCommand& fill);
  void drawCommand(const platform::BorderCommand& border);
  void drawCommand(const platform::TextCommand& text);
  void drawCommand(const platform::ImageCommand& image);
  void drawCommand(const platform::PushClipCommand& clip);
  void drawCommand(const platform::PopClipCommand& clip);
  cairo_surface_t* textMask(const std::string& text, const platform::Font& font);
  cairo_surface_t* imageSurface(const std::shared_ptr<const platform::Image>& image);
  PixelRect toPixels(const platform::Rect& rect) const { return PixelRect::snapped(rect, _scale); }
  std::vector<PixelRect> bounds(const platform::DrawList& list);
  std::optional<PixelRect> changedSinceLast(const platform::DrawList& list, const std::vector<PixelRect>& bounds) const;
  bool clippedAway() const { return _clips.clippedAway(); }
  void applyClip();
  void setColour(const platform::Color& colour);
  void evictUnused();

  cairo_t* _cairo = nullptr;  // only while drawing
  double _scale = 1.0;
  PixelRect _damage;  // what the last render() wrote
  std::uint64_t _frame = 0;
  platform::PixelClipStack _clips;
  std::optional<Drawn> _last;
  platform::TextCache<Cached> _texts;
  // Each entry holds its picture, so the picture's address is not reused while cached.
  platform::FrameCache<const platform::Image*, std::pair<std::shared_ptr<const platform::Image>, Cached>> _images;
};

}  // namespace vantorix::software
