#include "sdl2/backend.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/runtime/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace vantorix::sdl2 {
namespace {

constexpr std::int64_t kMouseTouch = 0;

std::shared_ptr<platform::TextField> editedField() {
  return std::dynamic_pointer_cast<platform::TextField>(platform::Application::shared().firstResponder());
}

}  // namespace

Backend::Backend(SDL_Window* window, SDL_Renderer* renderer, double offscreenScale)
    : _window(window), _renderer(renderer), _offscreenScale(offscreenScale > 0.0 ? offscreenScale : 1.0),
      _viewRenderer(renderer) {
  // Fingers arrive as finger events; the mouse copies SDL makes of them
  // would be a second touch for the same finger.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (_window) {
    SDL_StopTextInput();
  }
  followScreenSize();
}

Backend::~Backend() {
  platform::Application::shared().cancelAllTouches();
  if (_window && _textInput) SDL_StopTextInput();
}

platform::Size Backend::screenSize() const {
  if (_window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(_renderer, &w, &h);
  return {w / _offscreenScale, h / _offscreenScale};
}

double Backend::pixelScale() const {
  if (!_window) return _offscreenScale;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(_window, &w, &h);
  SDL_GetRendererOutputSize(_renderer, &pw, &ph);
  return w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
}

std::int64_t Backend::fingerId(SDL_TouchID device, SDL_FingerID finger, bool assign) {
  auto key = std::make_pair(device, finger);
  auto found = _fingers.find(key);
  if (found != _fingers.end()) return found->second;
  if (!assign) return -1;
  std::int64_t id = _nextFingerId++;
  _fingers.emplace(key, id);
  return id;
}

platform::Point Backend::fingerPoint(float x, float y) const {
  platform::Size size = screenSize();
  return {static_cast<double>(x) * size.width, static_cast<double>(y) * size.height};
}

platform::Point Backend::mousePoint(int x, int y) const {
  // Mouse positions are in window points already; without a window they are
  // the renderer's pixels.
  if (_window) return {static_cast<double>(x), static_cast<double>(y)};
  return {x / _offscreenScale, y / _offscreenScale};
}

bool Backend::processEvent(const SDL_Event& event) {
  auto& app = platform::Application::shared();
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return false;
      _mouseDown = true;
      app.touchDown(kMouseTouch, mousePoint(event.button.x, event.button.y));
      return true;
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID || !_mouseDown) return false;
      app.touchMoved(kMouseTouch, mousePoint(event.motion.x, event.motion.y));
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT || !_mouseDown) return false;
      _mouseDown = false;
      app.touchUp(kMouseTouch, mousePoint(event.button.x, event.button.y));
      return true;
    case SDL_FINGERDOWN:
      app.touchDown(fingerId(event.tfinger.touchId, event.tfinger.fingerId, true),
                    fingerPoint(event.tfinger.x, event.tfinger.y));
      return true;
    case SDL_FINGERMOTION: {
      std::int64_t id = fingerId(event.tfinger.touchId, event.tfinger.fingerId, false);
      if (id < 0) return false;
      app.touchMoved(id, fingerPoint(event.tfinger.x, event.tfinger.y));
      return true;
    }
    case SDL_FINGERUP: {
      std::int64_t id = fingerId(event.tfinger.touchId, event.tfinger.fingerId, false);
      if (id < 0) return false;
      app.touchUp(id, fingerPoint(event.tfinger.x, event.tfinger.y));
      _fingers.erase({event.tfinger.touchId, event.tfinger.fingerId});
      return true;
    }
    case SDL_TEXTINPUT:
      if (!editedField()) return false;
      app.insertText(event.text.text);
      return true;
    case SDL_KEYDOWN:
      if (!editedField()) return false;
      switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
          app.deleteBackward();
          return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          app.returnPressed();
          return true;
        default:
          return false;
      }
    case SDL_WINDOWEVENT:
      // A window that loses the pointer or the focus ends every touch in progress.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        _mouseDown = false;
        _fingers.clear();
        app.cancelAllTouches();
      }
      return false;
    default:
      return false;
  }
}

void Backend::followScreenSize() {
  platform::Size size = screenSize();
  platform::Rect old = platform::Screen::main().bounds();
  platform::Rect bounds{0.0, 0.0, size.width, size.height};
  if (bounds == old || size.width <= 0.0 || size.height <= 0.0) return;
  platform::Screen::main().setBounds(bounds);
  // Views that filled the old screen fill the new one: the window, its root
  // view and the views of full-screen presented controllers. Others (the
  // overlay among them) keep the frame they were given.
  auto& app = platform::Application::shared();
  for (const auto& root : app.screenRoots()) {
    if (root->frame() == old) root->setFrame(bounds);
  }
  if (auto controller = app.rootViewController(); controller && controller->isViewLoaded()) {
    if (controller->view()->frame() == old) controller->view()->setFrame(bounds);
  }
}

void Backend::newFrame() {
  followScreenSize();
  if (_window) {
    // The keyboard (text input, with the IME under the field) is up only
    // while a field is being edited.
    auto field = editedField();
    if (field && !_textInput) {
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
  platform::RunLoop::main().pump();
}

void Backend::render() { _viewRenderer.draw(platform::drawList(), pixelScale()); }

}  // namespace vantorix::sdl2
