// The facade's admission calls; the flow itself is AdmissionFlow.

#include <cstdio>
#include <cstdlib>

#include "facade/facade.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {
namespace {

constexpr int kClosingExitStatus = 255;

}  // namespace

void VantorixSDK::validate(BoolCallback callback) { _facade.admission().validate(std::move(callback)); }

void VantorixSDK::showLoginPage(BoolCallback callback) { _facade.admission().showLoginPage(std::move(callback)); }

void VantorixSDK::dismissLoginPage() { _facade.admission().dismissLoginPage(); }

bool VantorixSDK::isLoginPageVisible() { return _facade.admission().isLoginPageVisible(); }

void VantorixSDK::timerFired(platform::Timer* /*timer*/) { _facade.admission().reloginTimerFired(); }

void VantorixSDK::terminateWithPopup() { _facade.admission().terminateWithPopup(); }

std::shared_ptr<platform::Timer> VantorixSDK::timer() const { return _facade.admission().timer(); }

void VantorixSDK::setTimer(std::shared_ptr<platform::Timer> timer) { _facade.admission().setTimer(std::move(timer)); }

void VantorixSDK::terminate() {
  // Ends at once: no static destructors run while the upload worker and the
  // HTTP threads may still be using what they would destroy.
  std::fflush(nullptr);
  std::_Exit(kClosingExitStatus);
}

}  // namespace vantorix
