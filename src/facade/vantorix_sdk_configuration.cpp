// The facade's configuration in code and its way to the main loop; the
// settings themselves live in the platform layer that reads them.

#include <mutex>

#include "platform/runtime/bundle.h"
#include "platform/runtime/file_system.h"
#include "platform/runtime/log.h"
#include "platform/runtime/run_loop.h"
#include "platform/text/font_face.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace vantorix {

void VantorixSDK::setServiceBaseUrl(std::string url) { platform::Bundle::main().setServiceBaseUrl(std::move(url)); }

void VantorixSDK::setDocumentsDirectory(std::string directory) {
  platform::FileSystem::setDocumentsDirectory(std::move(directory));
}

void VantorixSDK::setUrlScheme(std::string scheme) { platform::Bundle::main().setUrlScheme(std::move(scheme)); }

bool VantorixSDK::loadAppInformationFile(const std::string& path) {
  return platform::Bundle::main().loadFromFile(path);
}

void VantorixSDK::setLogSink(std::function<void(std::string_view line)> sink, bool alsoToStandardError) {
  static std::mutex mutex;
  static int token = -1;
  std::lock_guard lock(mutex);
  if (token >= 0) platform::Log::process().removeSink(token);
  token = sink ? platform::Log::process().addSink(std::move(sink)) : -1;
  platform::Log::process().setStandardErrorEnabled(alsoToStandardError);
}

void VantorixSDK::setFontFiles(std::string regularPath, std::string boldPath) {
  platform::FontFace::setHostFont(true, std::move(regularPath), std::move(boldPath));
}

void VantorixSDK::setFontData(std::string regular, std::string bold) {
  platform::FontFace::setHostFont(false, std::move(regular), std::move(bold));
}

void VantorixSDK::runOnMainThread(std::function<void()> task) { platform::RunLoop::main().post(std::move(task)); }

void VantorixSDK::pumpMainLoop() { platform::RunLoop::main().pump(); }

}  // namespace vantorix
