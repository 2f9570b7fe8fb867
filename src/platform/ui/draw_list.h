#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/text/font.h"

namespace vantorix::platform {

class Application;
class View;

// What the views look like, as plain drawing commands a backend rasterises
// without knowing any view: rectangles in screen points, colours whose alpha
// already holds the view's alpha times its ancestors'.

// A filled rectangle, rounded by `cornerRadius`. Without a radius of its own
// it takes the corners of a rounded clip it lies in.
struct FillCommand {
  Rect rect;
  double cornerRadius = 0.0;
  Color colour;
  friend bool operator==(const FillCommand&, const FillCommand&) = default;
};

// The outline of a rounded rectangle, `width` wide, inside `rect`.
struct BorderCommand {
  Rect rect;
  double cornerRadius = 0.0;
  double width = 0.0;
  Color colour;
  friend bool operator==(const BorderCommand&, const BorderCommand&) = default;
};

// One line of text; `origin` is the top-left corner of its line box (the
// baseline lies font.ascender() below it).
struct TextCommand {
  std::string text;
  Font font;
  Point origin;
  Color colour;
  friend bool operator==(const TextCommand&, const TextCommand&) = default;
};

// A picture stretched over `rect`. The picture is shared, never copied; one
// that is drawn must not change.
struct ImageCommand {
  Rect rect;
  std::shared_ptr<const Image> image;
  double opacity = 1.0;
  friend bool operator==(const ImageCommand&, const ImageCommand&) = default;
};

// Until the matching pop, drawing stays inside `rect` and the clips pushed
// before it; `cornerRadius` rounds it for fills (see FillCommand).
struct PushClipCommand {
  Rect rect;
  double cornerRadius = 0.0;
  friend bool operator==(const PushClipCommand&, const PushClipCommand&) = default;
};

struct PopClipCommand {
  friend bool operator==(const PopClipCommand&, const PopClipCommand&) = default;
};

using DrawCommand =
    std::variant<FillCommand, BorderCommand, TextCommand, ImageCommand, PushClipCommand, PopClipCommand>;

// A rectangle of whole pixels, as backends snap the commands' rectangles:
// each edge to the nearest pixel, so rectangles side by side meet exactly.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  PixelRect intersection(const PixelRect& other) const;
  static PixelRect snapped(const Rect& rect, double scale);
};

// The clips in force while a backend rasterises a list, in pixels. Each one
// pushed is cut to the one below it, so the innermost is what may be drawn;
// under an empty one nothing is.
class PixelClipStack {
 public:
  struct Clip {
    PixelRect rect;
    double cornerRadius = 0.0;
  };

  void push(PixelRect rect, double cornerRadius) {
    if (!_clips.empty()) rect = rect.intersection(_clips.back().rect);
    _clips.push_back({rect, cornerRadius});
  }
  void pop() {
    if (!_clips.empty()) _clips.pop_back();
  }
  void clear() { _clips.clear(); }
  // The innermost clip, or null when nothing clips.
  const Clip* innermost() const { return _clips.empty() ? nullptr : &_clips.back(); }
  bool clippedAway() const { return !_clips.empty() && _clips.back().rect.empty(); }

 private:
  std::vector<Clip> _clips;
};

// Commands back to front for a screen of `scale` pixels per point. Text is
// laid out in whole pixels at that scale, so positions that depend on a text's
// width match what the backend draws. Two lists compare equal when they draw
// the same picture, which tells a backend that nothing changed.
class DrawList {
 public:
  explicit DrawList(double scale = 1.0);

  double scale() const { return _scale; }
  const std::vector<DrawCommand>& commands() const { return _commands; }

  void add(DrawCommand command) { _commands.push_back(std::move(command)); }
  // The width of `text` drawn in `font` at this scale, in points.
  double textWidth(std::string_view text, const Font& font) const;

  // Adds the tree under `root` (frames in screen points): each view's
  // background, its content, its subviews (clipped while it masks to
  // bounds), then its border above them. Hidden and fully transparent views
  // are left out with their subviews.
  void addViewTree(const std::shared_ptr<View>& root);

  friend bool operator==(const DrawList&, const DrawList&) = default;

 private:
  double _scale;
  std::vector<DrawCommand> _commands;
};

// Everything on `application`'s screen: the window's tree, then the view tree
// of each presented controller above it (Application::screenRoots()). Main
// thread.
DrawList drawList(const Application& application, double scale = 1.0);

}  // namespace vantorix::platform
