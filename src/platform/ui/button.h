#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/text/font.h"
#include "platform/ui/view.h"

namespace vantorix::platform {

enum class ControlState { Normal, Highlighted, Disabled };
enum class ControlEvent { TouchUpInside };

// A plain (custom) button: a title per state over its background, and actions
// run when a touch that began on it ends inside it while it is enabled.
class Button : public View {
 public:
  using Action = std::function<void()>;

  explicit Button(Rect frame = {});

  // A state without a title or colour of its own shows the Normal one.
  void setTitle(std::string title, ControlState state);
  std::string titleForState(ControlState state) const;
  void setTitleColor(Color colour, ControlState state);
  Color titleColorForState(ControlState state) const;
  // System font of 15 points unless set.
  const Font& titleFont() const { return _titleFont; }
  void setTitleFont(Font font) { _titleFont = std::move(font); }

  bool isEnabled() const { return _enabled; }
  void setEnabled(bool enabled);
  // Disabled wins over highlighted.
  ControlState state() const;
  std::string currentTitle() const { return titleForState(state()); }
  Color currentTitleColor() const { return titleColorForState(state()); }

  // The current title, centred.
  void drawContent(DrawList& list, const Rect& frame, double opacity) const override;

  // Actions run in the order they were added.
  void addTarget(Action action, ControlEvent event);
  void sendActions(ControlEvent event);

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 private:
  std::map<ControlState, std::string> _titles;
  std::map<ControlState, Color> _titleColors;
  Font _titleFont;
  bool _enabled = true;
  bool _highlighted = false;
  std::weak_ptr<Touch> _tracking;  // the touch that began on the button
  std::vector<std::pair<ControlEvent, Action>> _actions;
};

}  // namespace vantorix::platform
