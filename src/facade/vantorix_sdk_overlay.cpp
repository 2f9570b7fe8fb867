// How the facade lays the one overlay over the host's screen and hands the
// host's requests for touch markers and the watermark on to it.

#include "facade/facade.h"
#include "facade/timestamp.h"
#include "overlay/overlay_view.h"
#include "platform/graphics/color.h"
#include "platform/runtime/log.h"
#include "platform/ui/view_controller.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

void VantorixSDK::initialiseOverlay(std::shared_ptr<platform::ViewController> viewController,
                                    std::optional<std::string> authToken) {
  // The first call wins: later ones use neither their token nor their controller.
  if (_overlayView) return;
  setAuthToken(std::move(authToken));
  showOverlay(std::move(viewController));
}

void VantorixSDK::showOverlay(std::shared_ptr<platform::ViewController> viewController) {
  if (_overlayView) return;
  auto controller = setViewController(std::move(viewController));
  auto overlay = std::make_shared<OverlayView>(
      _facade.platform(), _facade.platform().application().screen().bounds(),
      [this](const std::vector<std::int32_t>& values) { emitInputEvent(values); },
      // The time and player of this kit, not of the process's.
      [this] { return timestampAt(_facade.platform().clock().wallNow()) + "-" + _facade.variables().userId.get(); });
  _overlayView = overlay;
  overlay->setMultipleTouchEnabled(true);
  overlay->setBackgroundColor(platform::Color::black().withAlpha(0.0));
  // Added last, it lies above everything else on the controller's view. With
  // no controller at all the overlay exists but is shown nowhere.
  if (controller) {
    controller->view()->addSubview(overlay);
  } else {
    _facade.platform().log().write(
        "SDK > No view controller and no root view controller: touch markers, the watermark and the login "
        "screen cannot be shown");
  }
}

void VantorixSDK::showTouches() {
  if (_overlayView) _overlayView->showTouches();
}

void VantorixSDK::showWatermark() {
  if (_overlayView) _overlayView->showWatermark();
}

}  // namespace vantorix
