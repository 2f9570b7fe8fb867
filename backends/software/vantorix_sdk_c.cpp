// The C interface: plain values in, result codes out. Each call catches
// whatever the kit throws, so no exception ever reaches a C caller.

#include <vantorix_sdk/vantorix_sdk_c.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vantorix_sdk/vantorix_sdk.h>

#include "platform/ui/backend_host.h"
#include "platform/ui/draw_list.h"
#include "platform/ui/screen.h"
#include "software/software_renderer.h"

namespace {

using vantorix::VantorixSDK;
namespace platform = vantorix::platform;

// Each thread keeps its own message, so a failure on one thread can't replace the text another is
// about to read. guarded() empties it at the start of every call it runs and fail() fills it, so
// after a success it is empty.
thread_local std::string lastError;

// What set-up made; main thread.
struct Host {
  // Pixels per point: the screen bounds are set in points, and vantorix_render passes this on to
  // build the draw list.
  double scale = 1.0;
  platform::BackendHost input;
  vantorix::software::SoftwareRenderer renderer;
};
// Being non-null is also the mark that set-up succeeded. It is assigned once, as the last step of
// vantorix_setup.
Host* host = nullptr;  // never destroyed: the kit's threads may log at exit

// Hands the result code back so that a body can record its message and leave in one return
// statement.
vantorix_result fail(vantorix_result result, std::string message) {
  lastError = std::move(message);
  return result;
}

// Runs `body` for a call that needs set-up, turning exceptions into results.
template <typename Body>
vantorix_result guarded(bool needsSetUp, Body body) {
  try {
    lastError.clear();
    // Checked before the body runs, so bodies that ask for set-up can use host without testing it
    // again.
    if (needsSetUp && !host) return fail(VANTORIX_ERROR_NOT_SET_UP, "vantorix_setup has not succeeded yet");
    return body();
  } catch (const std::exception& e) {
    return fail(VANTORIX_ERROR_INTERNAL, e.what());
  } catch (...) {
    return fail(VANTORIX_ERROR_INTERNAL, "unknown failure");
  }
}

// Null data with length 0 is a legal "not given", but null data with length 5 would make a later
// read go through a null pointer.
bool valid(vantorix_string s) { return s.data || s.length == 0; }

// Keeps "not given" apart from "empty": null data yields nullopt, while a non-null pointer with
// length 0 yields an empty string. The length alone decides where the text ends, so no terminating
// zero is needed. Call valid() first, since a null pointer with a length would pass here as not
// given.
std::optional<std::string> text(vantorix_string s) {
  if (!s.data) return std::nullopt;
  return std::string(s.data, s.length);
}

// Output flags are optional, and a null pointer means the caller doesn't want the answer. Callers
// reach this only on their success path, so a refused call leaves the flag as it was.
void setFlag(int* flag, bool value) {
  if (flag) *flag = value ? 1 : 0;
}

// The finite test is there for infinity, which would pass the comparison; NaN fails either way.
bool positive(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

extern "C" {

// The two version calls and the error getter skip guarded(), so they work before set-up and leave
// the last message in place.
double vantorix_version(void) { return vantorix_sdkVersionNumber; }

const char* vantorix_version_string(void) { return reinterpret_cast<const char*>(vantorix_sdkVersionString); }

// The pointer refers to this thread's own string. The next guarded call on the same thread clears
// or rewrites it, so a caller who needs the text longer must copy it.
const char* vantorix_last_error_message(void) { return lastError.c_str(); }

vantorix_result vantorix_setup(const vantorix_setup_options* options) {
  return guarded(false, [&] {
    if (host) return fail(VANTORIX_ERROR_ALREADY_SET_UP, "vantorix_setup succeeded before");
    if (!options) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no options");
    // Every argument is checked before the first setter runs, so a refused call has changed no
    // setting.
    if (!valid(options->service_base_url) || !valid(options->documents_directory) || !valid(options->url_scheme)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a string has a length but no data");
    }
    if (!positive(options->screen_width) || !positive(options->screen_height) || !positive(options->pixel_scale)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the screen size and the pixel scale must be above 0");
    }
    // A null string leaves the corresponding setting alone; an empty one is passed on as a value.
    if (auto url = text(options->service_base_url)) VantorixSDK::setServiceBaseUrl(*url);
    if (auto dir = text(options->documents_directory)) VantorixSDK::setDocumentsDirectory(*dir);
    if (auto scheme = text(options->url_scheme)) VantorixSDK::setUrlScheme(*scheme);
    if (vantorix_log_callback log = options->log) {
      // Copied out of the options, because the sink outlives this call and the options need not.
      // The user data must stay usable for as long as lines can be logged. Each line arrives as a
      // pointer and a length, so the callback must not look for a terminating zero.
      void* userData = options->log_user_data;
      VantorixSDK::setLogSink([log, userData](std::string_view line) { log(userData, {line.data(), line.size()}); },
                             false);
    }
    auto next = std::make_unique<Host>();
    next->scale = options->pixel_scale;
    platform::Screen::main().setBounds({0.0, 0.0, options->screen_width, options->screen_height});
    platform::BackendHost::setUpWindow();
    // Published last: if an earlier step throws, the unique_ptr frees the new Host, host stays
    // null and set-up can be tried again, though settings already applied remain.
    host = next.release();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_initialise_overlay(vantorix_string auth_token) {
  return guarded(true, [&] {
    if (!valid(auth_token)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the token has a length but no data");
    // A null token reaches the kit as nullopt, not as an empty string.
    VantorixSDK::sharedInstance().initialiseOverlay(nullptr, text(auth_token));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_show_touches(void) {
  return guarded(true, [] {
    VantorixSDK::sharedInstance().showTouches();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_show_watermark(void) {
  return guarded(true, [] {
    VantorixSDK::sharedInstance().showWatermark();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_process_url_request(vantorix_string url) {
  return guarded(true, [&] {
    // Unlike the optional strings elsewhere, a URL is required, so null data is refused even with
    // length 0.
    if (!url.data) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no URL");
    VantorixSDK::sharedInstance().processUrlRequest({url.data, url.length});
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_set_auth_token(vantorix_string token) {
  return guarded(true, [&] {
    if (!valid(token)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the token has a length but no data");
    VantorixSDK::sharedInstance().setAuthToken(text(token));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_validate(vantorix_bool_callback callback, void* user_data) {
  return guarded(true, [&] {
    if (!callback) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no callback");
    // The captures are copies, so the callback may outlive this call, but what user_data points to
    // must last until then. VANTORIX_OK says only that the check was handed over; the verdict
    // comes as 1 or 0 through the callback.
    VantorixSDK::sharedInstance().validate([callback, user_data](bool admitted) { callback(user_data, admitted ? 1 : 0); });
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_initialise_events(vantorix_string game_event_url, vantorix_string input_event_url,
                                           int64_t recording_start_ms) {
  return guarded(true, [&] {
    if (!valid(game_event_url) || !valid(input_event_url)) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a URL has a length but no data");
    }
    // Each URL is converted on its own, so either can be left out by passing null data.
    VantorixSDK::sharedInstance().initialiseEventsWithGameEventUrl(text(game_event_url), text(input_event_url),
                                                                   recording_start_ms);
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_emit_game_event(vantorix_string text_, vantorix_string name) {
  return guarded(true, [&] {
    if (!valid(text_) || !valid(name)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "a string has a length but no data");
    // Null becomes "" here, so a missing text and an empty one are the same event; valid() has
    // ensured that the length is then 0.
    VantorixSDK::sharedInstance().emitGameEvent({text_.data ? text_.data : "", text_.length},
                                                {name.data ? name.data : "", name.length});
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_flush_events(uint32_t timeout_ms, int* all_sent) {
  return guarded(true, [&] {
    // A flush that doesn't send everything is still VANTORIX_OK; only the flag tells the
    // difference.
    setFlag(all_sent, VantorixSDK::sharedInstance().flushEvents(std::chrono::milliseconds(timeout_ms)));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_touch(int phase, int64_t touch_id, double x, double y, int* consumed) {
  return guarded(true, [&] {
    // Applies to every phase, so even a cancelled touch needs finite coordinates, although its
    // position is not passed on.
    if (!std::isfinite(x) || !std::isfinite(y)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the position is not a number");
    platform::Point point{x, y};
    switch (phase) {
      case VANTORIX_TOUCH_BEGAN:
        setFlag(consumed, host->input.touchDown(touch_id, point));
        return VANTORIX_OK;
      case VANTORIX_TOUCH_MOVED:
        setFlag(consumed, host->input.touchMoved(touch_id, point));
        return VANTORIX_OK;
      case VANTORIX_TOUCH_ENDED:
        setFlag(consumed, host->input.touchUp(touch_id, point));
        return VANTORIX_OK;
      case VANTORIX_TOUCH_CANCELLED:
        setFlag(consumed, host->input.touchCancelled(touch_id));
        return VANTORIX_OK;
      default:
        break;
    }
    return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no such touch phase");
  });
}

vantorix_result vantorix_type_text(vantorix_string typed, int* consumed) {
  return guarded(true, [&] {
    if (!valid(typed)) return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "the text has a length but no data");
    setFlag(consumed, platform::BackendHost::typeText({typed.data, typed.length}));
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_press_key(int key, int* consumed) {
  return guarded(true, [&] {
    // Other keys must be turned away first, because the choice below treats whatever isn't
    // backspace as return.
    if (key != VANTORIX_KEY_BACKSPACE && key != VANTORIX_KEY_RETURN) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT, "no such key");
    }
    setFlag(consumed, key == VANTORIX_KEY_BACKSPACE ? platform::BackendHost::pressBackspace()
                                                    : platform::BackendHost::pressReturn());
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_pump(void) {
  return guarded(true, [] {
    VantorixSDK::pumpMainLoop();
    return VANTORIX_OK;
  });
}

vantorix_result vantorix_render(uint8_t* pixels, int width, int height, int stride, int* changed) {
  return guarded(true, [&] {
    using Result = vantorix::software::SoftwareRenderer::Result;
    // The list is built afresh on each call, and the renderer compares it with the one it drew
    // last. For a 100 by 50 buffer the stride must be at least 400: 408 is accepted, 402 is
    // refused as not a multiple of 4.
    Result result = host->renderer.render(platform::drawList(host->scale), {pixels, width, height, stride});
    if (result == Result::InvalidBuffer) {
      return fail(VANTORIX_ERROR_INVALID_ARGUMENT,
                  "the buffer needs pixels, a size of at least one pixel and a stride of at least width x 4, a multiple of 4");
    }
    // A 0 means the buffer already held this picture and was left untouched, so a texture made
    // from it is still current.
    setFlag(changed, result == Result::Changed);
    return VANTORIX_OK;
  });
}

}  // extern "C"
