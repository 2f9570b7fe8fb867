#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"

namespace vantorix::platform {

class View;

// One view to draw, with what its ancestors contribute already worked out.
struct DrawItem {
  std::shared_ptr<View> view;
  Rect screenFrame;           // the view's bounds placed on the screen
  double opacity = 1.0;       // its alpha times its ancestors'
  std::optional<Rect> clip;   // screen rectangle of the ancestors that mask to bounds
  std::optional<double> clipCornerRadius;  // the nearest masking ancestor's corner radius
};

// Everything on screen, back to front: the window's tree, then the view tree
// of each presented controller above it (Application::screenRoots()), each
// view before its subviews. Hidden and fully transparent views are left out
// with their subviews. For backends; main thread.
std::vector<DrawItem> drawList();
// The same for one tree.
void appendDrawItems(const std::shared_ptr<View>& root, std::vector<DrawItem>& items);

}  // namespace vantorix::platform
