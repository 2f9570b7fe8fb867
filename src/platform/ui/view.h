#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/responder.h"

namespace vantorix::platform {

class DrawList;
class ViewController;

// A rectangle of the retained view tree. Headless: it describes itself as
// drawing commands (DrawList), which backends rasterise, and answers hit tests.
//
// Ownership: a view owns its subviews (strong); the superview and the
// controller whose root view it is are back-references that their owners
// clear when they let go, so they never dangle. Views are always owned
// through std::shared_ptr. Main thread only.
class View : public Responder {
 public:
  explicit View(Rect frame = {});
  ~View() override;

  // --- Geometry ---
  // The frame is in the superview's coordinates (screen coordinates for a
  // view without a superview); the bounds are the view's own coordinates,
  // whose origin shifts the contents.
  Rect frame() const { return _frame; }
  void setFrame(Rect frame) { _frame = frame; }
  Rect bounds() const { return {_boundsOrigin, _frame.size}; }
  // Keeps the centre and takes the new size.
  void setBounds(Rect bounds);
  Point center() const { return _frame.centre(); }
  void setCenter(Point centre);

  // --- Appearance ---
  // Absent: no background is drawn.
  std::optional<Color> backgroundColor() const { return _backgroundColor; }
  void setBackgroundColor(std::optional<Color> colour) { _backgroundColor = colour; }
  double alpha() const { return _alpha; }
  void setAlpha(double alpha) { _alpha = alpha; }
  bool isHidden() const { return _hidden; }
  void setHidden(bool hidden) { _hidden = hidden; }
  double cornerRadius() const { return _cornerRadius; }
  void setCornerRadius(double radius) { _cornerRadius = radius; }
  // Clip the subviews (and the background) to the rounded bounds.
  bool masksToBounds() const { return _masksToBounds; }
  void setMasksToBounds(bool masks) { _masksToBounds = masks; }
  double borderWidth() const { return _borderWidth; }
  void setBorderWidth(double width) { _borderWidth = width; }
  Color borderColor() const { return _borderColor; }
  void setBorderColor(Color colour) { _borderColor = colour; }
  // Adds what the view shows above its background and below its subviews:
  // `frame` is its bounds on the screen, `opacity` its alpha times its
  // ancestors'. A plain view shows nothing more.
  virtual void drawContent(DrawList& list, const Rect& frame, double opacity) const;

  // --- Tree ---
  // Back to front: the last subview is drawn last, on top.
  const std::vector<std::shared_ptr<View>>& subviews() const { return _subviews; }
  // Adds `view` on top of the other subviews, taking it from its former
  // superview; adding a view that is already a subview lifts it to the top.
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  std::shared_ptr<View> superview() const;
  View* superviewPointer() const { return _superview; }
  bool isDescendantOf(const View* ancestor) const;
  // The controller whose root view this is, if any.
  std::shared_ptr<ViewController> viewController() const;

  // --- Touches ---
  // Off: a view gets only the first of several simultaneous touches.
  bool isMultipleTouchEnabled() const { return _multipleTouchEnabled; }
  void setMultipleTouchEnabled(bool enabled) { _multipleTouchEnabled = enabled; }
  // Off: touches go through the view and its subviews to what lies beneath.
  bool isUserInteractionEnabled() const { return _userInteractionEnabled; }
  void setUserInteractionEnabled(bool enabled) { _userInteractionEnabled = enabled; }

  // The deepest visible, interactive view that contains `point` (in this
  // view's coordinates), front-most first; absent when the point lies outside
  // this view or it is hidden, transparent (alpha below 0.01) or not
  // interactive.
  virtual std::shared_ptr<View> hitTest(Point point);
  virtual bool pointInside(Point point) const { return bounds().contains(point); }

  // Coordinate conversion between views of one screen. An absent view means
  // screen coordinates.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Point convertToScreen(Point point) const;
  Point convertFromScreen(Point point) const;

  std::shared_ptr<Responder> nextResponder() const override;

  std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(weak_from_this().lock()); }

 private:
  friend class ViewController;

  Rect _frame;
  Point _boundsOrigin;
  std::optional<Color> _backgroundColor;
  double _alpha = 1.0;
  bool _hidden = false;
  double _cornerRadius = 0.0;
  bool _masksToBounds = false;
  double _borderWidth = 0.0;
  Color _borderColor = Color::black();
  bool _multipleTouchEnabled = false;
  bool _userInteractionEnabled = true;

  std::vector<std::shared_ptr<View>> _subviews;
  View* _superview = nullptr;            // cleared by the superview when it lets go
  ViewController* _viewController = nullptr;  // cleared by the controller when it lets go
};

}  // namespace vantorix::platform
