/*
 * Draws the title for the current state and turns touches into actions. touchesBegan picks one
 * touch to track, touchesMoved switches the highlight as it leaves and re-enters the button, and
 * touchesEnded runs the actions if it ends inside. Other touches are ignored meanwhile. The
 * tracked touch is held weakly, so one that disappears without an end or a cancel does not block
 * the next.
 */
#include "platform/ui/button.h"

#include "platform/ui/draw_list.h"

namespace vantorix::platform {

Button::Button(Rect frame) : View(frame), _titleFont(Font::systemFont(15.0)) {
  // titleColorForState falls back on this entry with at(), which throws if the key is missing.
  // setTitleColor can replace the entry but not remove it.
  _titleColors[ControlState::Normal] = Color::white();
}

void Button::setTitle(std::string title, ControlState state) { _titles[state] = std::move(title); }

std::string Button::titleForState(ControlState state) const {
  if (auto it = _titles.find(state); it != _titles.end()) return it->second;
  if (auto it = _titles.find(ControlState::Normal); it != _titles.end()) return it->second;
  return {};
}

void Button::setTitleColor(Color colour, ControlState state) { _titleColors[state] = colour; }

Color Button::titleColorForState(ControlState state) const {
  if (auto it = _titleColors.find(state); it != _titleColors.end()) return it->second;
  return _titleColors.at(ControlState::Normal);
}

void Button::setEnabled(bool enabled) {
  _enabled = enabled;
  // Tracking goes on: if the button is enabled again before the touch ends inside it, the actions
  // still run.
  if (!enabled) _highlighted = false;
}

ControlState Button::state() const {
  if (!_enabled) return ControlState::Disabled;
  return _highlighted ? ControlState::Highlighted : ControlState::Normal;
}

void Button::drawContent(DrawList& list, const Rect& frame, double opacity) const {
  std::string title = currentTitle();
  if (title.empty()) return;
  // A title wider than the frame gets a negative offset and sticks out equally on both sides: 120
  // points in a frame of 100 starts 10 to the left of it.
  double x = frame.minX() + (frame.width() - list.textWidth(title, _titleFont)) / 2.0;
  double y = frame.minY() + (frame.height() - _titleFont.lineHeight()) / 2.0;
  Color colour = currentTitleColor();
  list.add(TextCommand{std::move(title), _titleFont, {x, y}, colour.withAlpha(colour.a * opacity)});
}

void Button::addTarget(Action action, ControlEvent event) {
  if (action) _actions.emplace_back(event, std::move(action));
}

void Button::sendActions(ControlEvent event) {
  // Copy: an action may add actions or release the button.
  auto actions = _actions;
  for (auto& [e, action] : actions) {
    if (e == event) action();
  }
}

// A button keeps its touches, enabled or not: they never reach what lies under it.
void Button::touchesBegan(const TouchSet& touches, const Event&) {
  if (!_enabled || !_tracking.expired() || touches.empty()) return;
  _tracking = touches.front();
  _highlighted = true;
}

void Button::touchesMoved(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    if (touch == _tracking.lock()) _highlighted = _enabled && pointInside(touch->locationInView(this));
  }
}

void Button::touchesEnded(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    if (touch != _tracking.lock()) continue;
    // Cleared before the actions run, so that an action reading state() sees Normal, not
    // Highlighted.
    _tracking.reset();
    _highlighted = false;
    if (_enabled && pointInside(touch->locationInView(this))) {
      auto self = sharedView();  // an action may drop the last other reference
      sendActions(ControlEvent::TouchUpInside);
    }
    return;
  }
}

void Button::touchesCancelled(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    if (touch == _tracking.lock()) {
      _tracking.reset();
      _highlighted = false;
    }
  }
}

}  // namespace vantorix::platform
