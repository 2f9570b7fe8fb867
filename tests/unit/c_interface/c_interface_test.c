/* The kit driven from plain C: set-up and its errors, a touch the game keeps
   whose marker the rendered buffer shows, the changed flag, input the kit
   does not take, texts that are not UTF-8, calls from a thread that is not
   the main one, and the login screen after a refused check. The service
   address is a closed loopback port, so every check is refused. */
/* nanosleep, for the pauses while the check is answered. */
#define _POSIX_C_SOURCE 199309L

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vantorix_sdk/vantorix_sdk_c.h>

#include "c_check.h"

static int logged = 0;
static void on_log(void* user_data, vantorix_string line) {
  (void)line;
  ++*(int*)user_data;
}

static int admission = -1;
static void on_admission(void* user_data, int value) {
  (void)user_data;
  admission = value;
}

/* What a thread other than the main one gets from the kit. */
struct other_thread_results {
  vantorix_result touch, pump, render, visible, type, emit, flush;
  char message[128];
};

static void* call_from_other_thread(void* argument) {
  struct other_thread_results* r = argument;
  static unsigned char pixels[4 * 4 * 4];
  int flag = 0;
  r->touch = vantorix_touch(VANTORIX_TOUCH_BEGAN, 9, 10, 10, &flag);
  snprintf(r->message, sizeof r->message, "%s", vantorix_last_error_message());
  r->pump = vantorix_pump();
  r->render = vantorix_render(pixels, 4, 4, 16, &flag);
  r->visible = vantorix_is_login_page_visible(&flag);
  r->type = vantorix_type_text(str("x"), &flag);
  /* These two are for any thread. */
  r->emit = vantorix_emit_game_event(str("{}"), str("from_a_worker"));
  r->flush = vantorix_flush_events(0, NULL);
  return NULL;
}

enum { kWidth = 390 * 2, kHeight = 844 * 2, kStride = kWidth * 4 };

static const unsigned char* pixel(const unsigned char* buffer, int x, int y) {
  return buffer + (size_t)y * kStride + (size_t)x * 4;
}

int main(void) {
  vantorix_setup_options options;
  unsigned char* buffer = calloc((size_t)kStride * kHeight, 1);
  int consumed = -1, changed = -1, visible = -1, i;
  const unsigned char* p;
  pthread_t worker;
  struct other_thread_results other;

  CHECK(vantorix_version() >= 1.0);
  CHECK(strstr(vantorix_version_string(), "vantorix_sdk") != NULL);

  /* Before set-up, and set-up refusing what it cannot use. */
  CHECK(vantorix_pump() == VANTORIX_ERROR_NOT_SET_UP);
  CHECK(strlen(vantorix_last_error_message()) > 0);
  CHECK(vantorix_setup(NULL) == VANTORIX_ERROR_INVALID_ARGUMENT);
  memset(&options, 0, sizeof options);
  options.screen_width = 390;
  options.screen_height = 844;
  options.pixel_scale = 0;
  CHECK(vantorix_setup(&options) == VANTORIX_ERROR_INVALID_ARGUMENT);
  options.pixel_scale = 2;
  options.url_scheme.length = 3; /* a length without data */
  CHECK(vantorix_setup(&options) == VANTORIX_ERROR_INVALID_ARGUMENT);
  options.url_scheme = str("c-g\xff");
  CHECK(vantorix_setup(&options) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(vantorix_last_error_message(), "UTF-8") != NULL);
  options.url_scheme = str("c-game");
  options.service_base_url = str("http://127.0.0.1:9/\xc0\xaf");
  CHECK(vantorix_setup(&options) == VANTORIX_ERROR_INVALID_ARGUMENT);
  options.service_base_url = str(NULL);
  options.log = on_log;
  options.log_user_data = &logged;
  CHECK(vantorix_setup(&options) == VANTORIX_OK);
  CHECK(strcmp(vantorix_last_error_message(), "") == 0);
  CHECK(vantorix_setup(&options) == VANTORIX_ERROR_ALREADY_SET_UP);

  CHECK(vantorix_initialise_overlay(str(NULL)) == VANTORIX_OK);
  CHECK(vantorix_show_touches() == VANTORIX_OK);

  /* A finger on the game: the game keeps it, the kit marks it. */
  CHECK(vantorix_touch(VANTORIX_TOUCH_BEGAN, 7, 100, 200, &consumed) == VANTORIX_OK);
  CHECK(consumed == 0);
  CHECK(vantorix_pump() == VANTORIX_OK);
  CHECK(vantorix_render(buffer, kWidth, kHeight, kStride, &changed) == VANTORIX_OK);
  CHECK(changed == 1);
  {
    /* A buffer's first frame is drawn whole. */
    int x = -1, y = -1, w = -1, h = -1;
    CHECK(vantorix_render_damage(&x, &y, &w, &h) == VANTORIX_OK);
    CHECK(x == 0 && y == 0 && w == kWidth && h == kHeight);
  }
  p = pixel(buffer, 200, 400); /* under the finger: white at two thirds, premultiplied */
  CHECK(abs(p[0] - 170) <= 2 && p[0] == p[1] && p[1] == p[2] && abs(p[3] - 170) <= 2);
  p = pixel(buffer, 10, 10);
  CHECK(p[0] == 0 && p[3] == 0);
  CHECK(vantorix_render(buffer, kWidth, kHeight, kStride, &changed) == VANTORIX_OK);
  CHECK(changed == 0);

  CHECK(vantorix_touch(VANTORIX_TOUCH_MOVED, 7, 150, 200, &consumed) == VANTORIX_OK);
  CHECK(consumed == 0);
  CHECK(vantorix_render(buffer, kWidth, kHeight, kStride, &changed) == VANTORIX_OK);
  CHECK(changed == 1 && pixel(buffer, 300, 400)[3] > 160 && pixel(buffer, 200, 400)[3] == 0);
  {
    /* Only the marker's old and new place were drawn again. */
    int x = -1, y = -1, w = -1, h = -1;
    CHECK(vantorix_render_damage(&x, &y, &w, &h) == VANTORIX_OK);
    CHECK(x <= 200 && x + w > 300 && y <= 400 && y + h > 400);
    CHECK(x >= 0 && y >= 0 && w < kWidth / 2 && h < kHeight / 4);
    CHECK(vantorix_render(buffer, kWidth, kHeight, kStride, &changed) == VANTORIX_OK);
    CHECK(changed == 0 && vantorix_render_damage(&x, &y, &w, NULL) == VANTORIX_OK && w == 0);
  }
  CHECK(vantorix_touch(VANTORIX_TOUCH_ENDED, 7, 150, 200, &consumed) == VANTORIX_OK);
  CHECK(consumed == 0);
  CHECK(vantorix_render(buffer, kWidth, kHeight, kStride, NULL) == VANTORIX_OK);
  CHECK(pixel(buffer, 300, 400)[3] == 0);

  /* Text and keys with no field being edited are the game's. */
  CHECK(vantorix_type_text(str("abc"), &consumed) == VANTORIX_OK);
  CHECK(consumed == 0);
  CHECK(vantorix_press_key(VANTORIX_KEY_RETURN, &consumed) == VANTORIX_OK);
  CHECK(consumed == 0);

  /* Bad arguments are refused with a reason, never a crash. */
  CHECK(vantorix_render(buffer, kWidth, kHeight, kWidth, &changed) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(strstr(vantorix_last_error_message(), "stride") != NULL);
  CHECK(vantorix_render(NULL, kWidth, kHeight, kStride, &changed) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(vantorix_press_key(9, &consumed) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(vantorix_touch(9, 1, 0, 0, &consumed) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(vantorix_validate(NULL, NULL) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(vantorix_process_url_request(str(NULL)) == VANTORIX_ERROR_INVALID_ARGUMENT);

  /* Texts that must be UTF-8, each with a malformed sequence: a stray
     continuation byte, an overlong form, a surrogate, a cut sequence. */
  {
    const char* malformed[] = {"\xff\xfe", "a\xc0\xaf", "\xed\xa0\x80", "ok\xe2\x82"};
    for (i = 0; i < 4; ++i) {
      vantorix_string bad = str(malformed[i]);
      CHECK(vantorix_process_url_request(bad) == VANTORIX_ERROR_INVALID_ARGUMENT);
      CHECK(strstr(vantorix_last_error_message(), "UTF-8") != NULL);
      CHECK(vantorix_set_auth_token(bad) == VANTORIX_ERROR_INVALID_ARGUMENT);
      CHECK(vantorix_initialise_overlay(bad) == VANTORIX_ERROR_INVALID_ARGUMENT);
      CHECK(vantorix_initialise_events(bad, str(NULL), 0) == VANTORIX_ERROR_INVALID_ARGUMENT);
      CHECK(vantorix_initialise_events(str(NULL), bad, 0) == VANTORIX_ERROR_INVALID_ARGUMENT);
      CHECK(vantorix_type_text(bad, &consumed) == VANTORIX_ERROR_INVALID_ARGUMENT);
    }
  }
  CHECK(vantorix_type_text(str("\xc3\xa9\xf0\x9f\x8e\xae"), &consumed) == VANTORIX_OK);
  /* Event texts are the game's own: kept, whatever their bytes. */
  CHECK(vantorix_emit_game_event(str("\xff"), str("\xfe")) == VANTORIX_OK);

  /* From another thread, main-thread calls are refused; the rest run. */
  memset(&other, 0, sizeof other);
  CHECK(pthread_create(&worker, NULL, call_from_other_thread, &other) == 0);
  CHECK(pthread_join(worker, NULL) == 0);
  CHECK(other.touch == VANTORIX_ERROR_WRONG_THREAD);
  CHECK(strstr(other.message, "vantorix_setup") != NULL);
  CHECK(other.pump == VANTORIX_ERROR_WRONG_THREAD);
  CHECK(other.render == VANTORIX_ERROR_WRONG_THREAD);
  CHECK(other.visible == VANTORIX_ERROR_WRONG_THREAD);
  CHECK(other.type == VANTORIX_ERROR_WRONG_THREAD);
  CHECK(other.emit == VANTORIX_OK);
  CHECK(other.flush == VANTORIX_OK);
  CHECK(vantorix_setup(&options) == VANTORIX_ERROR_ALREADY_SET_UP);

  /* A refused check brings up the login screen and calls nothing. */
  CHECK(vantorix_is_login_page_visible(NULL) == VANTORIX_ERROR_INVALID_ARGUMENT);
  CHECK(vantorix_is_login_page_visible(&visible) == VANTORIX_OK);
  CHECK(visible == 0);
  CHECK(vantorix_validate(on_admission, NULL) == VANTORIX_OK);
  for (i = 0; i < 1000 && visible != 1; ++i) {
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
    CHECK(vantorix_pump() == VANTORIX_OK);
    CHECK(vantorix_is_login_page_visible(&visible) == VANTORIX_OK);
  }
  CHECK(visible == 1);
  CHECK(admission == -1);
  /* Over the game, it is drawn into the buffer. */
  CHECK(vantorix_render(buffer, kWidth, kHeight, kStride, &changed) == VANTORIX_OK);
  CHECK(changed == 1 && pixel(buffer, 10, 10)[3] == 255);

  free(buffer);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
