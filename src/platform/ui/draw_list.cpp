#include "platform/ui/draw_list.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/view.h"

namespace vantorix::platform {
namespace {

std::optional<Rect> intersect(const std::optional<Rect>& a, const Rect& b) {
  if (!a) return b;
  double x0 = std::max(a->minX(), b.minX());
  double y0 = std::max(a->minY(), b.minY());
  double x1 = std::min(a->maxX(), b.maxX());
  double y1 = std::min(a->maxY(), b.maxY());
  return Rect{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

void visit(const std::shared_ptr<View>& view, double opacity, const std::optional<Rect>& clip,
           std::optional<double> clipRadius, std::vector<DrawItem>& items) {
  if (view->isHidden()) return;
  opacity *= view->alpha();
  if (opacity <= 0.0) return;
  Rect bounds = view->bounds();
  Rect screen{view->convertToScreen(bounds.origin), bounds.size};
  items.push_back({view, screen, opacity, clip, clipRadius});
  std::optional<Rect> innerClip = clip;
  if (view->masksToBounds()) {
    innerClip = intersect(clip, screen);
    clipRadius = view->cornerRadius();
  }
  for (const auto& sub : view->subviews()) visit(sub, opacity, innerClip, clipRadius, items);
}

}  // namespace

void appendDrawItems(const std::shared_ptr<View>& root, std::vector<DrawItem>& items) {
  if (root) visit(root, 1.0, std::nullopt, std::nullopt, items);
}

std::vector<DrawItem> drawList() {
  std::vector<DrawItem> items;
  for (const auto& root : Application::shared().screenRoots()) appendDrawItems(root, items);
  return items;
}

}  // namespace vantorix::platform
