/*
 * Keeps the view tree and does its geometry, hit testing and responder links. A parent shares
 * ownership of its subviews while each child points back with a raw `_superview`, so adding,
 * removing and destroying have to update both sides. Crossing one level of the tree swaps the
 * frame origin for the bounds origin or the reverse, and hitTest() and the screen conversions all
 * follow that rule.
 */
#include "platform/ui/view.h"

#include <algorithm>

#include "platform/ui/view_controller.h"

namespace vantorix::platform {

View::View(Rect frame) : _frame(frame) {}

void View::drawContent(DrawList&, const Rect&, double) const {}

View::~View() {
  // A subview held elsewhere outlives this view, and its raw back pointer would otherwise dangle.
  for (auto& subview : _subviews) subview->_superview = nullptr;
}

void View::setBounds(Rect bounds) {
  // Read before the size changes, so the view resizes about its centre: a 100 × 100 frame at 0, 0
  // set to 50 × 50 moves to 25, 25.
  Point centre = center();
  _boundsOrigin = bounds.origin;
  _frame.size = bounds.size;
  setCenter(centre);
}

void View::setCenter(Point centre) {
  _frame.origin = {centre.x - _frame.size.width / 2.0, centre.y - _frame.size.height / 2.0};
}

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this) return;
  // A view cannot hold one of its ancestors: that would make a cycle.
  if (isDescendantOf(view.get())) return;
  auto keep = view;  // the old superview may hold the only other reference
  // Also runs when the view is already a subview here, so adding it again moves it to the front
  // instead of listing it twice.
  keep->removeFromSuperview();
  keep->_superview = this;
  _subviews.push_back(std::move(keep));
}

void View::removeFromSuperview() {
  View* parent = _superview;
  if (!parent) return;
  _superview = nullptr;
  auto& siblings = parent->_subviews;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; });
  if (it != siblings.end()) siblings.erase(it);  // may release this view: touch nothing after
}

std::shared_ptr<View> View::superview() const {
  return _superview ? _superview->sharedView() : nullptr;
}

bool View::isDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->_superview) {
    if (v == ancestor) return true;
  }
  return false;
}

std::shared_ptr<ViewController> View::viewController() const {
  if (!_viewController) return nullptr;
  // The weak pointer is to the Responder base, hence the cast; the result is null if no shared_ptr
  // owns the controller.
  return std::static_pointer_cast<ViewController>(_viewController->weak_from_this().lock());
}

std::shared_ptr<View> View::hitTest(Point point) {
  if (_hidden || !_userInteractionEnabled || _alpha < 0.01) return nullptr;
  // A failed pointInside() ends the search for the whole subtree, so subviews reaching outside
  // this view are not hit there.
  if (!pointInside(point)) return nullptr;
  // Copy: a subclass's hitTest must not invalidate the walk.
  auto subviews = _subviews;
  // Later subviews are drawn on top, so they are asked first.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    const auto& sub = *it;
    // With 50 in this view, a subview frame at 20 and its bounds origin at 5, the local coordinate
    // is 35.
    Point local = point - sub->_frame.origin + sub->_boundsOrigin;
    if (auto hit = sub->hitTest(local)) return hit;
  }
  return sharedView();
}

Point View::convertToScreen(Point point) const {
  for (const View* v = this; v; v = v->_superview) {
    // The reverse of the step in hitTest(): 35 - 5 + 20 gives 50 again. At the root, the frame is
    // taken to be in screen points.
    point = point - v->_boundsOrigin + v->_frame.origin;
  }
  return point;
}

Point View::convertFromScreen(Point point) const {
  // Walk from the root down to this view.
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->_superview) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    point = point - (*it)->_frame.origin + (*it)->_boundsOrigin;
  }
  return point;
}

Point View::convertPointToView(Point point, const View* view) const {
  // Going through screen coordinates means neither view has to be an ancestor of the other; a null
  // view stands for the screen.
  Point screen = convertToScreen(point);
  return view ? view->convertFromScreen(screen) : screen;
}

Point View::convertPointFromView(Point point, const View* view) const {
  Point screen = view ? view->convertToScreen(point) : point;
  return convertFromScreen(screen);
}

std::shared_ptr<Responder> View::nextResponder() const {
  if (auto controller = viewController()) return controller;
  return superview();
}

}  // namespace vantorix::platform
