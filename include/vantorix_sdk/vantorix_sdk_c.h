#ifndef VANTORIX_SDK_C_H
#define VANTORIX_SDK_C_H

/*
 * The kit for any engine, through plain C (C99): an engine forwards touches
 * and text, pumps the kit once a frame and lays the kit's pixels over its own
 * frame as one texture. Link libvantorix_sdk_c.
 *
 *   vantorix_setup(&options);
 *   vantorix_initialise_overlay(token);   then show touches / watermark,
 *   vantorix_process_url_request(url);    then validate (one check, with the URL's token)
 *   each frame:
 *     vantorix_touch(...), vantorix_type_text(...), vantorix_press_key(...)
 *     vantorix_pump();
 *     vantorix_render(pixels, width, height, stride, &changed);
 *     if (changed) upload the pixels as the overlay texture
 *       (or only the rectangle vantorix_render_damage gives)
 *   vantorix_flush_events(timeout_ms, &all_sent) before the app exits,
 *   or vantorix_shutdown(timeout_ms, &all_sent) to end the kit earlier.
 *
 * Every call returns a vantorix_result; on anything but VANTORIX_OK,
 * vantorix_last_error_message() says why. No call throws or aborts.
 *
 * Threads: vantorix_emit_game_event, vantorix_flush_events, the version
 * calls and vantorix_last_error_message may be called from any thread;
 * every other call from the main thread only: the one that called
 * vantorix_setup, which pumps. From another thread such a call does nothing
 * and returns VANTORIX_ERROR_WRONG_THREAD. The validation callback (only
 * ever with 1, see vantorix_validate) runs on a network thread after a token
 * check and on the main thread after a login through the login screen; the
 * log callback on the thread that logs.
 *
 * Strings are UTF-8 with a length (vantorix_string); a string whose data is
 * NULL is absent. Addresses, the URL scheme, tokens and typed text that are
 * not well-formed UTF-8 are refused with VANTORIX_ERROR_INVALID_ARGUMENT.
 * The documents directory is a path and taken as bytes. Event texts are
 * kept: each byte of them that is not well-formed UTF-8 reaches the game
 * event file as U+FFFD. Strings handed to callbacks are valid during the call.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANTORIX_C_API __attribute__((visibility("default")))
#else
#define VANTORIX_C_API
#endif

typedef enum vantorix_result {
  VANTORIX_OK = 0,
  VANTORIX_ERROR_INVALID_ARGUMENT = 1, /* a null pointer, a bad size or text that is not UTF-8 */
  VANTORIX_ERROR_NOT_SET_UP = 2,       /* vantorix_setup has not succeeded yet */
  VANTORIX_ERROR_ALREADY_SET_UP = 3,   /* vantorix_setup succeeded before */
  VANTORIX_ERROR_INTERNAL = 4,         /* the kit failed; the message says how */
  VANTORIX_ERROR_WRONG_THREAD = 5      /* a main-thread call from another thread */
} vantorix_result;

typedef struct vantorix_string {
  const char* data;
  size_t length;
} vantorix_string;

typedef void (*vantorix_log_callback)(void* user_data, vantorix_string line);
typedef void (*vantorix_bool_callback)(void* user_data, int value);

typedef struct vantorix_setup_options {
  vantorix_string service_base_url;    /* absent: the environment or the default */
  vantorix_string documents_directory; /* absent: the environment or the default */
  vantorix_string url_scheme;          /* the app's URL scheme, for launch URLs */
  vantorix_log_callback log;           /* each log line; NULL: standard error */
  void* log_user_data;
  double screen_width;  /* points, above 0 */
  double screen_height; /* points, above 0 */
  double pixel_scale;   /* pixels per point, above 0 */
} vantorix_setup_options;

typedef enum vantorix_touch_phase {
  VANTORIX_TOUCH_BEGAN = 0,
  VANTORIX_TOUCH_MOVED = 1,
  VANTORIX_TOUCH_ENDED = 2,
  VANTORIX_TOUCH_CANCELLED = 3
} vantorix_touch_phase;

typedef enum vantorix_key { VANTORIX_KEY_BACKSPACE = 0, VANTORIX_KEY_RETURN = 1 } vantorix_key;

/* The kit's version, for example 1.0, and its version text. */
VANTORIX_C_API double vantorix_version(void);
VANTORIX_C_API const char* vantorix_version_string(void);
/* Why the last call on this thread that failed failed; "" when none did. */
VANTORIX_C_API const char* vantorix_last_error_message(void);

/* Once, before anything else (again after vantorix_shutdown): settings,
   the log callback and the screen. */
VANTORIX_C_API vantorix_result vantorix_setup(const vantorix_setup_options* options);

/* The font of the kit's text, before its first text is drawn: two font
   files (`is_file` 1) or two fonts' bytes, copied (`is_file` 0). An absent
   bold face: the regular one serves bold text too. May come before
   vantorix_setup. */
VANTORIX_C_API vantorix_result vantorix_set_font(vantorix_string regular, vantorix_string bold, int is_file);

/* Ends what vantorix_setup began, for an engine that unloads the kit or
   starts it again: sends what is unsent, waiting up to `timeout_ms` as
   vantorix_flush_events does (`all_sent` may be NULL), then waits for the
   uploads still under way to end (each ends by its request deadline), stops
   the kit's upload and delivery threads, closes its screens, forgets the
   token, the event addresses and the settings, removes the log callback and
   frees what set-up made; the font stays. No callback handed in before is
   called once it has returned. A later vantorix_setup starts afresh, as in
   a new process; until then every call but the version calls,
   vantorix_set_font and vantorix_last_error_message returns
   VANTORIX_ERROR_NOT_SET_UP. Main thread only, not from inside one of the
   kit's callbacks, and with no call on another thread under way. */
VANTORIX_C_API vantorix_result vantorix_shutdown(uint32_t timeout_ms, int* all_sent);

/* The facade's operations. */
VANTORIX_C_API vantorix_result vantorix_initialise_overlay(vantorix_string auth_token);
VANTORIX_C_API vantorix_result vantorix_show_touches(void);
VANTORIX_C_API vantorix_result vantorix_show_watermark(void);
VANTORIX_C_API vantorix_result vantorix_process_url_request(vantorix_string url);
VANTORIX_C_API vantorix_result vantorix_set_auth_token(vantorix_string token);
/* Checks the token. `callback` is only ever called with 1: once when the
   check admits the player, and once for each successful login through the
   login screen that a refusal brings up. A refusal calls nothing: the login
   screen comes up instead, and the player waits on it until a login
   succeeds. A refusal that arrives after a newer check's verdict calls
   nothing and shows nothing; an admission reaches its own callback, late
   or not. */
VANTORIX_C_API vantorix_result vantorix_validate(vantorix_bool_callback callback, void* user_data);
/* `visible` is 1 while the login screen is up over the game, else 0. */
VANTORIX_C_API vantorix_result vantorix_is_login_page_visible(int* visible);
VANTORIX_C_API vantorix_result vantorix_initialise_events(vantorix_string game_event_url,
                                                          vantorix_string input_event_url,
                                                          int64_t recording_start_ms);
VANTORIX_C_API vantorix_result vantorix_emit_game_event(vantorix_string text, vantorix_string name);
/* Blocks up to `timeout_ms`; `all_sent` (may be NULL) is 1 when every file got through. */
VANTORIX_C_API vantorix_result vantorix_flush_events(uint32_t timeout_ms, int* all_sent);

/* Input, in points. `consumed` (may be NULL) is 1 when the kit took it, so
   the game should not act on it as well. `phase` is a vantorix_touch_phase
   and `key` a vantorix_key, passed as int so that any value is safe. */
VANTORIX_C_API vantorix_result vantorix_touch(int phase, int64_t touch_id, double x, double y, int* consumed);
VANTORIX_C_API vantorix_result vantorix_type_text(vantorix_string text, int* consumed);
VANTORIX_C_API vantorix_result vantorix_press_key(int key, int* consumed);

/* Once a frame: the kit's due timers and queued work. */
VANTORIX_C_API vantorix_result vantorix_pump(void);
/* Fills `pixels` (premultiplied R, G, B, A bytes, rows `stride` bytes apart)
   with the kit's views at the set-up scale over transparent pixels.
   `changed` (may be NULL) is 0 when the picture is the one this buffer got
   last time; the buffer is then left as it is. */
VANTORIX_C_API vantorix_result vantorix_render(uint8_t* pixels, int width, int height, int stride, int* changed);
/* The rectangle of pixels the last vantorix_render wrote, in buffer pixels
   from the top-left corner: the whole buffer the first time it gets one (and
   after a change of buffer), else only the union of what changed since its
   last frame; 0 x 0 when that call changed nothing. Outside it the buffer
   holds what it held, so an engine need upload only this part of its
   texture. Any pointer may be NULL. */
VANTORIX_C_API vantorix_result vantorix_render_damage(int* x, int* y, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif /* VANTORIX_SDK_C_H */
