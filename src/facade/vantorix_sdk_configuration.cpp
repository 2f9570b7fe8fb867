// The process kit's configuration in code and its way to the main loop; the
// settings themselves live in the platform layer that reads them.

#include "facade/facade.h"
#include "platform/platform.h"
#include "platform/text/font_library.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

// The address stays in force until another call replaces it or Facade::shutDown takes it back.
void VantorixSDK::setServiceBaseUrl(std::string url) {
  Facade::shared().platform().bundle().setServiceBaseUrl(std::move(url));
}

void VantorixSDK::setDocumentsDirectory(std::string directory) {
  Facade::shared().platform().documents().setDirectory(std::move(directory));
}

void VantorixSDK::setUrlScheme(std::string scheme) {
  Facade::shared().platform().bundle().setUrlScheme(std::move(scheme));
}

bool VantorixSDK::loadAppInformationFile(const std::string& path) {
  return Facade::shared().platform().bundle().loadFromFile(path);
}

// The new sink replaces the one set before; an empty function just removes that one, and the
// standard error choice applies either way.
void VantorixSDK::setLogSink(std::function<void(std::string_view line)> sink, bool alsoToStandardError) {
  Facade::shared().setLogSink(std::move(sink), alsoToStandardError);
}

// The flag tells the font library how to read the two strings: true for file paths, false for the
// font data itself, as setFontData passes it.
void VantorixSDK::setFontFiles(std::string regularPath, std::string boldPath) {
  platform::FontLibrary::process().setHostFont(true, std::move(regularPath), std::move(boldPath));
}

void VantorixSDK::setFontData(std::string regular, std::string bold) {
  platform::FontLibrary::process().setHostFont(false, std::move(regular), std::move(bold));
}

// The task is queued on the process kit's main loop, which the host runs through pumpMainLoop;
// Facade::shutDown drops what is still pending.
void VantorixSDK::runOnMainThread(std::function<void()> task) {
  Facade::shared().platform().runLoop().post(std::move(task));
}

void VantorixSDK::pumpMainLoop() { Facade::shared().platform().runLoop().pump(); }

}  // namespace vantorix
