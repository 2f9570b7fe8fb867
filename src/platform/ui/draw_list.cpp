/*
 * Walks a view tree depth first and flattens it into drawing commands, back to front, handing the
 * accumulated opacity down the recursion. drawList() runs one walk per screen root into the same
 * list, so a later root is drawn over the earlier ones.
 */
#include "platform/ui/draw_list.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/view.h"

namespace vantorix::platform {
namespace {

void visit(const View& view, double opacity, DrawList& list) {
  if (view.isHidden()) return;
  opacity *= view.alpha();
  if (opacity <= 0.0) return;
  Rect bounds = view.bounds();
  Rect screen{view.convertToScreen(bounds.origin), bounds.size};
  if (auto colour = view.backgroundColor()) {
    list.add(FillCommand{screen, view.cornerRadius(), colour->withAlpha(colour->a * opacity)});
  }
  view.drawContent(list, screen, opacity);
  if (view.masksToBounds()) list.add(PushClipCommand{screen, view.cornerRadius()});
  for (const auto& sub : view.subviews()) visit(*sub, opacity, list);
  // Popped before the border is added, so the view's own clip does not cut its outline.
  if (view.masksToBounds()) list.add(PopClipCommand{});
  if (view.borderWidth() > 0.0) {
    Color colour = view.borderColor();
    list.add(BorderCommand{screen, view.cornerRadius(), view.borderWidth(), colour.withAlpha(colour.a * opacity)});
  }
}

}  // namespace

PixelRect PixelRect::intersection(const PixelRect& o) const {
  int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
  // Rectangles that do not overlap give a negative difference: spans 0–10 and 20–30 yield 10 - 20,
  // clamped to width 0.
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

PixelRect PixelRect::snapped(const Rect& rect, double scale) {
  // Edges are rounded rather than the size: at scale 1, 0.4 to 1.6 becomes 0 to 2, two pixels
  // wide, although the width 1.2 alone would round to 1.
  int x0 = static_cast<int>(std::lround(rect.minX() * scale));
  int y0 = static_cast<int>(std::lround(rect.minY() * scale));
  int x1 = static_cast<int>(std::lround(rect.maxX() * scale));
  int y1 = static_cast<int>(std::lround(rect.maxY() * scale));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A scale of zero or less becomes 1, which keeps the division in textWidth() valid.
DrawList::DrawList(double scale) : _scale(scale > 0.0 ? scale : 1.0) {}

double DrawList::textWidth(std::string_view text, const Font& font) const {
  // The backend rasterises text at the pixel size, into whole pixels.
  Font drawn = _scale == 1.0 ? font : font.withSize(font.size() * _scale);
  // At scale 2, a measured 30.2 pixels rounds up to 31 and is returned as 15.5 points.
  return std::ceil(drawn.measure(text).width) / _scale;
}

void DrawList::addViewTree(const std::shared_ptr<View>& root) {
  if (root) visit(*root, 1.0, *this);
}

DrawList drawList(const Application& application, double scale) {
  DrawList list(scale);
  for (const auto& root : application.screenRoots()) list.addViewTree(root);
  return list;
}

}  // namespace vantorix::platform
