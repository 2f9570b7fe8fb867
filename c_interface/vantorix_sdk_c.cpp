// The C interface: plain values in, result codes out. Each call catches
// whatever the kit throws, so no exception ever reaches a C caller.

#include <vantorix_sdk/vantorix_sdk_c.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <vantorix_sdk/vantorix_sdk.h>

#include "platform/text/font_library.h"
#include "facade/facade.h"
#include "platform/text/utf8.h"
#include "platform/ui/backend_host.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/application.h"
#include "software/software_renderer.h"

namespace {

using vantorix::VantorixSDK;
namespace platform = vantorix::platform;

// Kept per thread, so a failure on one thread never overwrites the message another is about to
// read. The calls that go through guarded() clear it first; vantorix_last_error_message does not,
// so the message can be read more than once.
thread_local std::string lastError;

// What set-up made. Only the main thread, the one that called vantorix_setup,
// uses its input and renderer; any thread may read the pointer.
struct Host {
  std::thread::id mainThread;
  // Pixels per point: the screen's size and the touches are in points, the buffer in pixels. A 390
  // x 844 screen at scale 2 fills a buffer of 780 x 1688.
  double scale = 1.0;
  platform::BackendHost input{platform::Application::shared()};
  vantorix::software::SoftwareRenderer renderer;
};
std::atomic<Host*> host{nullptr};  // from vantorix_setup until vantorix_shutdown
std::mutex setUpMutex;             // two threads setting up at once: one wins

// The host's callbacks are called only within the set-up that took them: a
// token check answered after vantorix_shutdown calls nothing, since the
// host may have freed its user data by then. Shutdown takes the mutex, so
// no such call is still running once it returns.
std::recursive_mutex callbackMutex;
// Raised by set-up and shutdown alike: the first set-up makes it 1, its shutdown 2, the next
// set-up 3. An answer that remembers 1 therefore matches neither the time after the shutdown nor a
// later set-up.
std::uint64_t setUpNumber = 0;  // under callbackMutex

// Returns the result it was given, so that a failed check is a single return statement in a body.
vantorix_result fail(vantorix_result result, std::string message) {
  lastError = std::move(message);
  return result;
}

// What a call needs before its body may run.
enum class Needs { Nothing, SetUp, MainThread };

// Runs `body` once what the call needs holds, turning exceptions into results.
template <typename Body>
vantorix_result guarded(Needs needs, Body body) {
  try {
    lastError.clear();
    if (needs != Needs::Nothing) {
      // Loaded once, so the null check and the thread check look at the same pointer. The order
      // matters too: mainThread can be read only once the pointer is known not to be null.
      const Host* current = host.load();
      if (!current) return fail(VANTORIX_ERROR_NOT_SET_UP, "vantorix_setup has not succeeded yet");
      // The kit's screens, touches and timers are not guarded against other
      // threads: a call from one would race the main thread's.
      if (needs == Needs::MainThread && std::this_thread::get_id() != current->mainThread) {
        return fail(VANTORIX_ERROR_WRONG_THREAD, "called from a thread other than the one that called vantorix_setup");
      }
    }
    // Called inside the try, so whatever the body or the kit beneath it throws becomes
    // VANTORIX_ERROR_INTERNAL.
    return body();
  } catch (const std::exception& e) {
    return fail(VANTORIX_ERROR_INTERNAL, e.what());
  } catch (...) {
    return fail(VANTORIX_ERROR_INTERNAL, "unknown failure");
  }
}

// Null data with length 0 is an absent string and passes; null data with length 5, say, would have
// the kit read through a null pointer, and is refused.
bool valid(vantorix_string s) { return s.data || s.length == 0; }

// Texts the kit reads as addresses, tokens or typed characters must be
// well-formed UTF-8; an absent one passes.
bool utf8(vantorix_string s) { return !s.data || platform::isValidUtf8({s.data, s.length}); }

// Keeps absent and empty apart: null data gives nullopt, while non-null data of length 0 gives an
// empty string. The bytes are copied by length, so the caller's string needs no terminating zero.
std::optional<std::string> text(vantorix_string s) {
  if (!s.data) return std::nullopt;
  return std::string(s.data, s.length);
}

// Lets a caller pass null for an answer it does not want. Calls get here only on their way to
// VANTORIX_OK, so after a failure the caller's variable keeps its old value.
void setFlag(int* flag, bool value) {
  if (flag) *flag = value ? 1 : 0;
}

// The finite check is there for infinity, which is above 0; NaN would fail the comparison anyway.
bool positive(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

extern "C" {

double vantorix_version(void) { return vantorix_sdkVersionNumber; }

const char* vantorix_version_string(void) { return reinterpret_cast<const char*>(vantorix_sdkVersionString); }

// Never null, and empty after a successful call. The pointer is into this thread's string, so copy
// the text before the same thread makes another call that may clear or replace it.
const char* vantorix_last_error_message(void) { return lastError.c_str(); }

vantorix_result vantorix_setup(const vantorix_setup_options* options) {
  return guarded(Needs::Nothing, [&] {
    // Held to the end of the body, so that finding no host and storing the new one are a single
    // step to any other set-up.
    std::lock_guard lock(setUpMutex);
    if (host.load()) return fail(VANTORIX_ERROR_ALREADY_SET_UP, "vantorix_setup succeeded before");
    if (!options) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no options");
    // Every argument is checked before the first setter runs, so a refused set-up has changed none
    // of the kit's settings.
    if (!valid(options->service_base_url) || !valid(options->documents_directory) || !valid(options->url_scheme)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a string has a length but no data");
    }
    if (!utf8(options->service_base_url) || !utf8(options->url_scheme)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the service address or the URL scheme is not UTF-8");
    }
    if (!positive(options->screen_width) || !positive(options->screen_height) || !positive(options->pixel_scale)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the screen size and the pixel scale must be above 0");
    }
    // An absent string skips its setter, which leaves that setting as it was.
    if (auto url = text(options->service_base_url)) VantorixSDK::setServiceBaseUrl(*url);
    if (auto dir = text(options->documents_directory)) VantorixSDK::setDocumentsDirectory(*dir);
    if (auto scheme = text(options->url_scheme)) VantorixSDK::setUrlScheme(*scheme);
    if (vantorix_log_callback log = options->log) {
      void* userData = options->log_user_data;
      // The callback and its user data are captured by value, so the options may go away after
      // set-up; the user data itself must last as long as the sink. A line is passed with its
      // length and need not end in a zero.
      VantorixSDK::setLogSink([log, userData](std::string_view line) { log(userData, {line.data(), line.size()}); },
                             false);
    }
    // Owned here until the very end: if a step below throws, the half-made host is freed and the
    // pointer stays null, so a later set-up is not refused as a second one.
    auto next = std::make_unique<Host>();
    next->mainThread = std::this_thread::get_id();
    next->scale = options->pixel_scale;
    next->input.application().screen().setBounds({0.0, 0.0, options->screen_width, options->screen_height});
    next->input.setUpWindow();
    {
      std::lock_guard callbacks(callbackMutex);
      ++setUpNumber;
    }
    // Comes last, because from this store on other threads pass the set-up check. Ownership moves
    // to the atomic pointer, and vantorix_shutdown deletes it.
    host.store(next.release());
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_shutdown(uint32_t timeout_ms, int* all_sent) {
  return guarded(Needs::MainThread, [&] {
    std::lock_guard lock(setUpMutex);
    // Flushed before the facade shuts down, while the kit can still send. Events left over do not
    // fail the call: it still returns VANTORIX_OK, and all_sent tells.
    const bool sent = VantorixSDK::sharedInstance().flushEvents(std::chrono::milliseconds(timeout_ms));
    vantorix::Facade::shared().shutDown();
    // Removed only after the facade has shut down, so lines logged on the way down still reach the
    // host's callback.
    VantorixSDK::setLogSink(nullptr, true);
    {
      std::lock_guard callbacks(callbackMutex);
      ++setUpNumber;
    }
    // The pointer becomes null before the host is destroyed, so a call that starts during the
    // destruction is told that nothing is set up.
    delete host.exchange(nullptr);
    setFlag(all_sent, sent);
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_set_font(vantorix_string regular, vantorix_string bold, int is_file) {
  // Needs no set-up, since the font has to be chosen before any text is drawn; a host can call
  // this first. The bold face is optional, and an absent one is passed on as an empty string.
  return guarded(Needs::Nothing, [&] {
    if (!regular.data || regular.length == 0 || !valid(bold)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the regular face is missing or a string has a length but no data");
    }
    if (!platform::FontLibrary::process().setHostFont(is_file != 0, *text(regular), text(bold).value_or(""))) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a font must be set before the kit's first text is drawn");
    }
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_initialise_overlay(vantorix_string auth_token) {
  return guarded(Needs::MainThread, [&] {
    if (!valid(auth_token)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the token has a length but no data");
    if (!utf8(auth_token)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the token is not UTF-8");
    // The null stands where a C++ game passes its own view controller, which a C host does not
    // have. An absent token arrives as nullopt, an empty one as an empty string.
    VantorixSDK::sharedInstance().initialiseOverlay(nullptr, text(auth_token));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_show_touches(void) {
  return guarded(Needs::MainThread, [] {
    VantorixSDK::sharedInstance().showTouches();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_show_watermark(void) {
  return guarded(Needs::MainThread, [] {
    VantorixSDK::sharedInstance().showWatermark();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_process_url_request(vantorix_string url) {
  return guarded(Needs::MainThread, [&] {
    // Unlike a token, the URL is required; only null data counts as missing, so an empty string
    // goes on to the kit.
    if (!url.data) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no URL");
    if (!utf8(url)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the URL is not UTF-8");
    VantorixSDK::sharedInstance().processUrlRequest({url.data, url.length});
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_set_auth_token(vantorix_string token) {
  return guarded(Needs::MainThread, [&] {
    if (!valid(token)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the token has a length but no data");
    if (!utf8(token)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the token is not UTF-8");
    VantorixSDK::sharedInstance().setAuthToken(text(token));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_validate(vantorix_bool_callback callback, void* user_data) {
  return guarded(Needs::MainThread, [&] {
    if (!callback) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no callback");
    std::uint64_t number = 0;
    {
      std::lock_guard callbacks(callbackMutex);
      // Read under the lock, which is released before validate is called, so an answer on another
      // thread need not wait for this call to return.
      number = setUpNumber;
    }
    VantorixSDK::sharedInstance().validate([callback, user_data, number](bool admitted) {
      // Held while the callback runs, which is what makes a shutdown on another thread wait for
      // it. The mutex is recursive so that a callback on the main thread can call
      // vantorix_validate, which locks it again.
      std::lock_guard callbacks(callbackMutex);
      if (number == setUpNumber) callback(user_data, admitted ? 1 : 0);
    });
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_is_login_page_visible(int* visible) {
  return guarded(Needs::MainThread, [&] {
    // Required here, unlike the other calls' flags, because the answer is all this call is for.
    if (!visible) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no place for the answer");
    setFlag(visible, VantorixSDK::sharedInstance().isLoginPageVisible());
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_initialise_events(vantorix_string game_event_url, vantorix_string input_event_url,
                                           int64_t recording_start_ms) {
  return guarded(Needs::MainThread, [&] {
    if (!valid(game_event_url) || !valid(input_event_url)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a URL has a length but no data");
    }
    if (!utf8(game_event_url) || !utf8(input_event_url)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a URL is not UTF-8");
    }
    VantorixSDK::sharedInstance().initialiseEventsWithGameEventUrl(text(game_event_url), text(input_event_url),
                                                                   recording_start_ms);
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_emit_game_event(vantorix_string text_, vantorix_string name) {
  return guarded(Needs::SetUp, [&] {
    if (!valid(text_) || !valid(name)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a string has a length but no data");
    // The kit takes the text first and the name second; both are strings, so swapping them would
    // still compile. Absent strings become empty views on "" rather than views on null.
    VantorixSDK::sharedInstance().emitGameEvent({text_.data ? text_.data : "", text_.length},
                                                {name.data ? name.data : "", name.length});
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_flush_events(uint32_t timeout_ms, int* all_sent) {
  return guarded(Needs::SetUp, [&] {
    setFlag(all_sent, VantorixSDK::sharedInstance().flushEvents(std::chrono::milliseconds(timeout_ms)));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_touch(int phase, int64_t touch_id, double x, double y, int* consumed) {
  return guarded(Needs::MainThread, [&] {
    // Checked for every phase, so even a cancelled touch, whose position is not used, needs finite
    // numbers.
    if (!std::isfinite(x) || !std::isfinite(y)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the position is not a number");
    platform::Point point{x, y};
    platform::BackendHost& input = host.load()->input;
    switch (phase) {
      case VANTORIX_TOUCH_BEGAN:
        setFlag(consumed, input.touchDown(touch_id, point));
        return VANTORIX_OK;
      case VANTORIX_TOUCH_MOVED:
        setFlag(consumed, input.touchMoved(touch_id, point));
        return VANTORIX_OK;
      case VANTORIX_TOUCH_ENDED:
        setFlag(consumed, input.touchUp(touch_id, point));
        return VANTORIX_OK;
      case VANTORIX_TOUCH_CANCELLED:
        // Cancelling needs only the id, which has to be the one the touch began with.
        setFlag(consumed, input.touchCancelled(touch_id));
        return VANTORIX_OK;
      default:
        break;
    }
    return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no such touch phase");
  });
}

vantorix_result vantorix_type_text(vantorix_string typed, int* consumed) {
  return guarded(Needs::MainThread, [&] {
    if (!valid(typed)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the text has a length but no data");
    if (!utf8(typed)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the text is not UTF-8");
    setFlag(consumed, host.load()->input.typeText({typed.data, typed.length}));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_press_key(int key, int* consumed) {
  return guarded(Needs::MainThread, [&] {
    if (key != VANTORIX_KEY_BACKSPACE && key != VANTORIX_KEY_RETURN) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no such key");
    }
    platform::BackendHost& input = host.load()->input;
    // The check above leaves just two keys, so anything but backspace is return here; a new key
    // has to be added in both places.
    setFlag(consumed, key == VANTORIX_KEY_BACKSPACE ? input.pressBackspace() : input.pressReturn());
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_pump(void) {
  return guarded(Needs::MainThread, [] {
    // c_engine does this once a frame, before rendering, so that the picture shows what the pumped
    // work changed.
    VantorixSDK::pumpMainLoop();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_render(uint8_t* pixels, int width, int height, int stride, int* changed) {
  return guarded(Needs::MainThread, [&] {
    using Result = vantorix::software::SoftwareRenderer::Result;
    Host& current = *host.load();
    // The draw list is built afresh from the views on each call. The stride is in bytes: a buffer
    // 780 pixels wide needs at least 3120.
    Result result = current.renderer.render(platform::drawList(current.input.application(), current.scale),
                                            {pixels, width, height, stride});
    if (result == Result::InvalidBuffer) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT,
                  "the buffer needs pixels, a size of at least one pixel and a stride of at least width x 4, a multiple of 4");
    }
    setFlag(changed, result == Result::Changed);
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_render_damage(int* x, int* y, int* width, int* height) {
  return guarded(Needs::MainThread, [&] {
    // The renderer lives in the host between calls, so this asks about rendering already done;
    // call it after vantorix_render.
    const platform::PixelRect damage = host.load()->renderer.damage();
    // Naming std::pair in the first entry sets the type for the whole list, so the others can be
    // plain braces. A null pointer skips that value.
    for (auto [out, value] : {std::pair{x, damage.x}, {y, damage.y}, {width, damage.w}, {height, damage.h}}) {
      if (out) *out = value;
    }
    return VANTORIX_OK;
  });
}

}  // extern "C"
