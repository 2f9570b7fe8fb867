/*
 * Turns SDL2 events into touches, typed text and key presses for the platform's application, and
 * draws that application's views through an SDL renderer. Backend is a thin shell over State,
 * which holds the borrowed window and renderer, the touch bookkeeping and the host that input is
 * handed to. Points are the common unit: input positions are converted to them on the way in, and
 * the draw list gets the pixel scale on the way out. Call processEvent() for the pending events,
 * then newFrame(), then render(), so that a frame is drawn with screen size, tasks and timers
 * already brought up to date.
 */
#include <vantorix_sdk/sdl2/backend.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/application_delegate.h"
#include "platform/ui/backend_host.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "sdl2/view_renderer.h"

namespace vantorix::sdl2 {
namespace {

using platform::BackendHost;

// The mouse's touch id. Finger ids are counted from 1, so the two cannot collide.
constexpr std::int64_t kMouseTouch = 0;

}  // namespace

struct Backend::State {
  // A zero or negative scale becomes 1, since screenSize() and mousePoint() divide by it.
  State(platform::Platform& platform, SDL_Window* window, SDL_Renderer* renderer, double offscreenScale)
      : _platform(platform), _window(window), _renderer(renderer),
        _offscreenScale(offscreenScale > 0.0 ? offscreenScale : 1.0), _viewRenderer(renderer),
        _host(platform.application()) {}

  platform::Size screenSize() const;
  double pixelScale() const;
  bool processEvent(const SDL_Event& event);
  void newFrame();
  std::int64_t fingerId(SDL_TouchID device, SDL_FingerID finger, bool assign);
  platform::Point fingerPoint(float x, float y) const;
  platform::Point mousePoint(int x, int y) const;
  void followScreenSize();

  platform::Platform& _platform;
  SDL_Window* _window;
  SDL_Renderer* _renderer;
  double _offscreenScale;
  ViewRenderer _viewRenderer;
  // True from a left press until its release or a loss of focus; outside that span motion and
  // release are ignored.
  bool _mouseDown = false;
  // Whether newFrame() has started SDL text input, so that it is started and stopped only on a
  // change.
  bool _textInput = false;
  // Keyed by device as well as finger, because two devices may report the same finger id.
  std::map<std::pair<SDL_TouchID, SDL_FingerID>, std::int64_t> _fingers;
  std::int64_t _nextFingerId = 1;  // 0 is the mouse
  BackendHost _host;
  // The app delegate this backend set up, if the app had none.
  std::shared_ptr<platform::ApplicationDelegate> _delegate;
};

Backend::Backend(SDL_Window* window, SDL_Renderer* renderer, double offscreenScale)
    : Backend(platform::Platform::process(), window, renderer, offscreenScale) {}

Backend::Backend(platform::Platform& platform, SDL_Window* window, SDL_Renderer* renderer, double offscreenScale)
    : _state(std::make_unique<State>(platform, window, renderer, offscreenScale)) {
  // Fingers arrive as finger events; the mouse copies SDL makes of them
  // would be a second touch for the same finger.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (window) {
    // SDL may have text input on from the start; stopping it makes SDL agree with _textInput being
    // false.
    SDL_StopTextInput();
  }
  // The screen gets its real bounds first, so they are in place when the host sets up the window.
  _state->followScreenSize();
  _state->_delegate = _state->_host.setUpWindow();
}

Backend::~Backend() {
  auto& app = _state->_host.application();
  app.cancelAllTouches();
  // Only the delegate installed here is removed; one that the app has set since then stays.
  if (_state->_delegate && app.delegate() == _state->_delegate) app.setDelegate(nullptr);
  if (_state->_window && _state->_textInput) SDL_StopTextInput();
}

Backend::Size Backend::screenSize() const {
  platform::Size size = _state->screenSize();
  return {size.width, size.height};
}

double Backend::pixelScale() const { return _state->pixelScale(); }

bool Backend::processEvent(const SDL_Event& event) { return _state->processEvent(event); }

void Backend::newFrame() { _state->newFrame(); }

// The scale is asked for on each call, so a window moved to a display of another density is drawn
// correctly in the next frame.
void Backend::render() {
  _state->_viewRenderer.draw(platform::drawList(_state->_host.application(), _state->pixelScale()));
}

platform::Size Backend::State::screenSize() const {
  if (_window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(_renderer, &w, &h);
  // An output of 1600 x 1200 pixels at scale 2 is a screen of 800 x 600 points.
  return {w / _offscreenScale, h / _offscreenScale};
}

double Backend::State::pixelScale() const {
  if (!_window) return _offscreenScale;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(_window, &w, &h);
  SDL_GetRendererOutputSize(_renderer, &pw, &ph);
  // Taken from the widths alone: 1600 output pixels across an 800 point window give 2. A window or
  // output without width falls back to 1 instead of dividing by zero.
  return w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
}

// Maps SDL's pair of device and finger to a small touch id. An unknown finger gets the next number
// if `assign` is set, else -1, which callers take to mean that the finger is not being tracked.
std::int64_t Backend::State::fingerId(SDL_TouchID device, SDL_FingerID finger, bool assign) {
  auto key = std::make_pair(device, finger);
  auto found = _fingers.find(key);
  if (found != _fingers.end()) return found->second;
  if (!assign) return -1;
  std::int64_t id = _nextFingerId++;
  _fingers.emplace(key, id);
  return id;
}

platform::Point Backend::State::fingerPoint(float x, float y) const {
  platform::Size size = screenSize();
  // SDL gives finger positions as fractions of the window: 0.25 across 800 points is 200.
  return {static_cast<double>(x) * size.width, static_cast<double>(y) * size.height};
}

platform::Point Backend::State::mousePoint(int x, int y) const {
  // Mouse positions are in window points already; without a window they are
  // the renderer's pixels.
  if (_window) return {static_cast<double>(x), static_cast<double>(y)};
  return {x / _offscreenScale, y / _offscreenScale};
}

bool Backend::State::processEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return false;
      _mouseDown = true;
      return _host.touchDown(kMouseTouch, mousePoint(event.button.x, event.button.y));
    case SDL_MOUSEMOTION:
      // Motion with no button held is hovering, which is not a touch.
      if (event.motion.which == SDL_TOUCH_MOUSEID || !_mouseDown) return false;
      return _host.touchMoved(kMouseTouch, mousePoint(event.motion.x, event.motion.y));
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || !_mouseDown) return false;
      _mouseDown = false;
      return _host.touchUp(kMouseTouch, mousePoint(event.button.x, event.button.y));
    case SDL_FINGERDOWN:
      // Only a finger that goes down is given an id; motion and release merely look it up.
      return _host.touchDown(fingerId(event.tfinger.touchId, event.tfinger.fingerId, true),
                             fingerPoint(event.tfinger.x, event.tfinger.y));
    case SDL_FINGERMOTION: {
      std::int64_t id = fingerId(event.tfinger.touchId, event.tfinger.fingerId, false);
      // The finger has no touch in progress, for instance because a loss of focus ended it while
      // it was still down.
      if (id < 0) return false;
      return _host.touchMoved(id, fingerPoint(event.tfinger.x, event.tfinger.y));
    }
    case SDL_FINGERUP: {
      std::int64_t id = fingerId(event.tfinger.touchId, event.tfinger.fingerId, false);
      if (id < 0) return false;
      const bool kit = _host.touchUp(id, fingerPoint(event.tfinger.x, event.tfinger.y));
      // The id is retired with the touch: if SDL reuses this finger id later, the new touch gets a
      // new number.
      _fingers.erase({event.tfinger.touchId, event.tfinger.fingerId});
      return kit;
    }
    case SDL_TEXTINPUT:
      return _host.typeText(event.text.text);
    case SDL_KEYDOWN:
      switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
          return _host.pressBackspace();
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          return _host.pressReturn();
        default:
          return false;
      }
    case SDL_WINDOWEVENT:
      // A window that loses the pointer or the focus ends every touch in progress.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Forgetting the button and the fingers here makes their later motion and release events
        // fall through, so the host hears nothing more of touches it was told to cancel.
        _mouseDown = false;
        _fingers.clear();
        _host.cancelAllTouches();
      }
      return false;
    default:
      return false;
  }
}

void Backend::State::followScreenSize() {
  auto& app = _host.application();
  platform::Size size = screenSize();
  // Kept from before the change, as it is the only way to tell below which views filled the
  // screen.
  platform::Rect old = app.screen().bounds();
  platform::Rect bounds{0.0, 0.0, size.width, size.height};
  // A window without area, as when minimised, leaves the last usable bounds in place.
  if (bounds == old || size.width <= 0.0 || size.height <= 0.0) return;
  app.screen().setBounds(bounds);
  // Views that filled the old screen fill the new one: the window, its root
  // view and the views of full-screen presented controllers. Others (the
  // overlay among them) keep the frame they were given.
  for (const auto& root : app.screenRoots()) {
    if (root->frame() == old) root->setFrame(bounds);
  }
  if (auto controller = app.rootViewController(); controller && controller->isViewLoaded()) {
    if (controller->view()->frame() == old) controller->view()->setFrame(bounds);
  }
}

void Backend::State::newFrame() {
  // Comes before the run loop, so tasks and timers that run in this frame see the current screen
  // bounds.
  followScreenSize();
  if (_window) {
    // The keyboard (text input, with the IME under the field) is up only
    // while a field is being edited.
    auto field = _host.editedField();
    if (field && !_textInput) {
      // The field's top left corner in screen points, which are the window coordinates that SDL
      // expects for the input area.
      platform::Point origin = field->convertToScreen({0.0, 0.0});
      SDL_Rect area{static_cast<int>(origin.x), static_cast<int>(origin.y), static_cast<int>(field->frame().width()),
                    static_cast<int>(field->frame().height())};
      SDL_SetTextInputRect(&area);
      SDL_StartTextInput();
      _textInput = true;
    } else if (!field && _textInput) {
      SDL_StopTextInput();
      _textInput = false;
    }
  }
  // If a task run here begins or ends editing, text input follows in the next frame.
  _platform.runLoop().pump();
}

}  // namespace vantorix::sdl2
