/* An engine that is not C++: it links the kit's C interface, forwards its
   player's touches and typing, pumps the kit once a frame and lays the kit's
   pixels over its own frame. Here the "player" is a script: it taps the
   screen, and logs in through the login screen when the launch token is
   refused (C_ENGINE_LOGIN="user:password").
     c_engine LAUNCH_URL */
/* nanosleep, for the frame pacing. */
#define _POSIX_C_SOURCE 199309L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vantorix_sdk/vantorix_sdk_c.h>

enum { kWidth = 390, kHeight = 844, kScale = 2 };
enum { kPixelsWide = kWidth * kScale, kPixelsHigh = kHeight * kScale, kStride = kPixelsWide * 4 };

static unsigned char overlay[kStride * kPixelsHigh];
static int admitted = -1; /* -1 until the kit answers */

static vantorix_string text(const char* s) {
  vantorix_string v;
  v.data = s;
  v.length = s ? strlen(s) : 0;
  return v;
}

/* Runs on a network thread or the main thread; an int store is all it does. */
static void on_admission(void* user_data, int value) {
  (void)user_data;
  admitted = value;
}

static void on_log(void* user_data, vantorix_string line) {
  (void)user_data;
  fprintf(stderr, "%.*s\n", (int)line.length, line.data);
}

static void sleep_frame(void) {
  struct timespec frame = {0, 16 * 1000 * 1000};
  nanosleep(&frame, NULL);
}

/* One frame of the engine: the kit's work, then its layer. */
static int frame(void) {
  int changed = 0;
  vantorix_pump();
  vantorix_render(overlay, kPixelsWide, kPixelsHigh, kStride, &changed);
  /* if (changed) the engine uploads `overlay` as a texture and draws it last;
     vantorix_render_damage(&x, &y, &w, &h) gives the rectangle that changed,
     so it may upload only that part */
  sleep_frame();
  return changed;
}

static const unsigned char* pixel(double x, double y) {
  return overlay + (size_t)(y * kScale) * kStride + (size_t)(x * kScale) * 4;
}

static void tap(double x, double y) {
  int consumed = 0;
  vantorix_touch(VANTORIX_TOUCH_BEGAN, 1, x, y, &consumed);
  frame();
  vantorix_touch(VANTORIX_TOUCH_ENDED, 1, x, y, &consumed);
  frame();
}

static void type(const char* s) {
  int consumed = 0;
  vantorix_type_text(text(s), &consumed);
  frame();
}

/* The login screen's orange button, as the kit draws it. */
static int login_screen_shown(void) {
  const unsigned char* p = pixel(195, 567);
  return p[3] > 100 && p[0] > 2 * p[1] && p[2] < 40;
}

static void log_in(const char* login) {
  char user[128];
  const char* colon = strchr(login, ':');
  size_t length = colon ? (size_t)(colon - login) : 0;
  if (!colon || length >= sizeof user) return;
  memcpy(user, login, length);
  user[length] = '\0';
  tap(195, 357); /* the username field */
  type(user);
  tap(195, 447); /* the password field */
  type(colon + 1);
  tap(195, 567); /* Login */
}

int main(int argc, char** argv) {
  vantorix_setup_options options;
  int i, markers = 0, delivered = 0, tried_login = 0;
  int consumed = 0;
  const char* login = getenv("C_ENGINE_LOGIN");

  memset(&options, 0, sizeof options);
  options.url_scheme = text("cgame");
  options.log = on_log;
  options.screen_width = kWidth;
  options.screen_height = kHeight;
  options.pixel_scale = kScale;
  if (vantorix_setup(&options) != VANTORIX_OK) {
    fprintf(stderr, "c_engine: %s\n", vantorix_last_error_message());
    return 1;
  }
  vantorix_initialise_overlay(text(NULL));
  vantorix_show_touches();
  if (argc > 1) vantorix_process_url_request(text(argv[1]));
  vantorix_validate(on_admission, NULL);

  /* Up to 20 s for the admission, through the login screen if need be. */
  for (i = 0; i < 1200 && admitted != 1; ++i) {
    frame();
    if (login && !tried_login && login_screen_shown()) {
      tried_login = 1;
      log_in(login);
    }
  }
  if (admitted == 1) {
    vantorix_emit_game_event(text("{\"level\": 1}"), text("level_start"));
    for (i = 0; i < 3; ++i) {
      double x = 80.0 + 110.0 * i, y = 300.0;
      vantorix_touch(VANTORIX_TOUCH_BEGAN, 10 + i, x, y, &consumed);
      frame();
      if (pixel(x, y)[3] > 150) ++markers;
      vantorix_touch(VANTORIX_TOUCH_ENDED, 10 + i, x, y, &consumed);
      frame();
      vantorix_emit_game_event(text("{\"score\": 1}"), text("tap"));
    }
    vantorix_flush_events(10000, &delivered);
  }
  printf("c_engine: %s%s, markers under %d of 3 fingers, uploads %s\n", admitted == 1 ? "admitted" : "not admitted",
         tried_login ? " after a login" : "", markers, delivered ? "delivered" : "not delivered");
  fflush(stdout);
  /* The kit's threads run until the process ends: leave without tearing down
     what they may still use. */
  _Exit(admitted == 1 && markers == 3 && delivered ? 0 : 1);
}
