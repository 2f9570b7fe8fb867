/* The kit driven from plain C: set-up and its errors, a touch the game keeps
   whose marker the rendered buffer shows, the changed flag, and input the kit
   does not take. No service is reached. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vantorix_sdk/vantorix_sdk_c.h>

static int failures = 0;

#define CHECK(condition)                                                          \
  do {                                                                            \
    if (!(condition)) {                                                           \
      fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, #condition,         \
              vantorix_last_error_message());                                     \
      ++failures;                                                                 \
    }                                                                             \
  } while (0)

static vantorix_string str(const char* s) {
  vantorix_string v;
  v.data = s;
  v.length = s ? strlen(s) : 0;
  return v;
}

static int logged = 0;
static void on_log(void* user_data, vantorix_string line) {
  (void)line;
  ++*(int*)user_data;
}

enum { kWidth = 390 * 2, kHeight = 844 * 2, kStride = kWidth * 4 };

static const unsigned char* pixel(const unsigned char* buffer, int x, int y) {
  return buffer + (size_t)y * kStride + (size_t)x * 4;
}

int main(void) {
  vantorix_setup_options options;
  unsigned char* buffer = calloc((size_t)kStride * kHeight, 1);
  int consumed = -1, changed = -1;
  const unsigned char* p;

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
  options.url_scheme = str("c-game");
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

  free(buffer);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
