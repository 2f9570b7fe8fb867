#pragma once

// The one header a game includes. VantorixSDK::sharedInstance() is the kit's
// single object.
//
// A host's calling order:
//   0. configuration (setServiceBaseUrl, ...)         optional, before anything else
//   1. initialiseOverlay(viewController, launchToken)  once, at start-up; nullptr: the app's
//                                                      root view controller (an SDL2 backend makes one)
//   2. showTouches() and/or showWatermark()             if the play-test wants them
//   3. processUrlRequest(url)                          for every URL the app is opened with;
//                                                      before validate, so that one check goes
//                                                      out, with the URL's token
//   4. validate(admissionCallback)
//   5. emitGameEvent(text, name)                       from any thread
//   6. flushEvents(timeout)                            before the app exits
// and, each frame, pumpMainLoop() (a backend's newFrame() does this for you).
//
// Threads. The main thread is the one that pumps the main loop (the game's
// frame loop). Configuration, emitGameEvent, flushEvents, runOnMainThread and
// the exported variables are safe from any thread; every other call is main
// thread only. Callbacks: the admission callback of validate() runs on a
// network thread after a token check and on the main thread after a login
// through the login screen; uploadFileToUrl's on a network thread (or the
// caller's when no request could be made); a log sink on the thread that logs.
// runOnMainThread(task) is the one call that gets back to the main loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorix_sdk/export.h"
#include "vantorix_sdk/exported_variables.h"
#include "vantorix_sdk/version.h"

namespace vantorix {

class Facade;
class OverlayView;

namespace platform {
class ViewController;
class Timer;
}  // namespace platform

class VANTORIX_SDK_API VantorixSDK {
 public:
  // Created on first use, also when several threads ask at once; never released.
  static VantorixSDK& sharedInstance();

  // --- Configuration (any thread, before the first call that needs it) ---
  // Each setting is taken from the first of: the value set here, the
  // environment, the app information file, the default.
  //   service address      setServiceBaseUrl       VANTORIX_SERVICE_BASE_URL  "serviceBaseUrl"
  //   documents directory  setDocumentsDirectory   VANTORIX_DOCUMENTS_DIR     -
  //                        (default $XDG_DATA_HOME/vantorix/Documents, else ~/.local/share/vantorix/Documents)
  //   URL scheme           setUrlScheme            -                          CFBundleURLTypes[0].CFBundleURLSchemes[0]
  //   app information file loadAppInformationFile  VANTORIX_BUNDLE_INFO
  // The service address must be https; plain http only for a loopback host.
  // The app information file is a JSON object, for example
  //   {"CFBundleURLTypes": [{"CFBundleURLSchemes": ["my-game"]}],
  //    "serviceBaseUrl": "https://playtest.example.com"}
  // A file that is missing, unreadable, not a JSON object or without a URL
  // scheme gives one "SDK > " log line naming the problem; loading returns
  // false for the first three and keeps the information held before.
  static void setServiceBaseUrl(std::string url);
  static void setDocumentsDirectory(std::string directory);
  static void setUrlScheme(std::string scheme);
  static bool loadAppInformationFile(const std::string& path);
  // Every log line ("SDK > ...") also goes to `sink`, on the thread that logs;
  // a later call replaces the sink. Standard error keeps its copy unless told.
  static void setLogSink(std::function<void(std::string_view line)> sink, bool alsoToStandardError = true);
  // The font of the kit's text, before its first text is drawn (later calls
  // change nothing and log why): two font files, or two fonts' bytes, which
  // are copied. Without a bold face the regular one serves bold text too.
  // Without any, the kit uses the system's DejaVu Sans when built with
  // fontconfig, else the DejaVu Sans it carries. A font that cannot be read
  // gives one log line, and the kit's own font serves instead.
  static void setFontFiles(std::string regularPath, std::string boldPath = {});
  static void setFontData(std::string regular, std::string bold = {});

  // --- The main loop ---
  // Any thread: runs `task` on the main thread, at its next pump, in order.
  static void runOnMainThread(std::function<void()> task);
  // Main thread, once a frame, for a host without a backend: runs the kit's
  // ready work and due timers.
  static void pumpMainLoop();

  VantorixSDK(const VantorixSDK&) = delete;
  VantorixSDK& operator=(const VantorixSDK&) = delete;

  // --- Overlay attachment (main thread) ---
  void initialiseOverlay(std::shared_ptr<platform::ViewController> viewController,
                         std::optional<std::string> authToken);
  void showOverlay(std::shared_ptr<platform::ViewController> viewController);
  void showTouches();
  void showWatermark();

  // --- Launch URL and identity ---
  // Takes the URL's whole text.
  void processUrlRequest(std::string_view url);
  static std::map<std::string, std::string> parseQueryString(std::optional<std::string> query);
  void setAuthToken(std::optional<std::string> token);
  static std::string getTimestamp();
  static std::string getUserId();

  // --- Admission ---
  // Checks the token in force. The callback is only ever called with true:
  // once when this check admits (also after a newer check's verdict), once
  // per login through the login screen a refusal raised. A refusal calls
  // nothing; one that arrives after a newer check's verdict also shows nothing.
  void validate(BoolCallback callback);
  void showLoginPage(BoolCallback callback);
  void dismissLoginPage();
  bool isLoginPageVisible();
  void timerFired(platform::Timer* timer);
  void terminateWithPopup();
  [[noreturn]] void terminate();

  // --- Event recording ---
  void initialiseEventsWithGameEventUrl(std::optional<std::string> gameEventUrl,
                                        std::optional<std::string> inputEventUrl,
                                        std::int64_t recordingStart);
  // Any thread.
  void emitGameEvent(std::string_view text, std::string_view name);
  // Main thread (the overlay's touch handlers).
  void emitInputEvent(const std::vector<std::int32_t>& values);
  // Any thread, typically before the app exits: sends now every file with
  // writes not yet uploaded (whole, with the usual retry and log lines), then
  // waits up to `timeout` for the answers. True when every send got its 200,
  // also when nothing needed sending. It blocks the caller; called from a
  // callback, keep the main loop running (post the call there, or call it from
  // another thread).
  bool flushEvents(std::chrono::milliseconds timeout);
  void initEvents();
  [[noreturn]] void processEvents(const void* ignored);
  // Returns at once; the callback runs exactly once: on a network thread with
  // the outcome, or on the caller's thread when no request could be made.
  void uploadFileToUrl(std::string file, std::string url, std::int32_t retries,
                       BoolCallback callback);

  // --- Facade ---
  // Uses the given controller, else the app's root view controller (may be
  // absent); stores and returns it.
  std::shared_ptr<platform::ViewController> setViewController(
      std::shared_ptr<platform::ViewController> viewController);

  std::shared_ptr<OverlayView> overlayView() const { return _overlayView; }
  void setOverlayView(std::shared_ptr<OverlayView> view) { _overlayView = std::move(view); }
  std::shared_ptr<platform::ViewController> parentViewController() const { return _parentViewController; }
  void setParentViewController(std::shared_ptr<platform::ViewController> vc) {
    _parentViewController = std::move(vc);
  }
  // The re-login timer armed last; the kit keeps every earlier one ticking too.
  std::shared_ptr<platform::Timer> timer() const;
  void setTimer(std::shared_ptr<platform::Timer> timer);

 private:
  // Built by the Facade (src/facade/), which owns what it works with (the
  // upload worker, the admission flow, the input rate limit).
  friend class Facade;
  explicit VantorixSDK(Facade& facade) : _facade(facade) {}

  Facade& _facade;
  std::shared_ptr<OverlayView> _overlayView;
  std::shared_ptr<platform::ViewController> _parentViewController;
};

}  // namespace vantorix
