/* vantorix_shutdown from plain C: set up, record an event, shut down
   without a flush of the game's own, and the receiver on loopback has the
   event; every call but the free ones is then refused until a second
   set-up, which starts afresh with a log callback of its own and a new
   recording, and is shut down the same way. */
#define _POSIX_C_SOURCE 200112L

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vantorix_sdk/vantorix_sdk_c.h>

#include "c_check.h"

static void on_log(void* user_data, vantorix_string line) {
  (void)line;
  ++*(int*)user_data;
}

/* A receiver on 127.0.0.1 that answers every request 200 and keeps each
   request's head line and body, one connection at a time. */
enum { kMaxRequests = 8, kMaxRequest = 1 << 16 };
struct receiver {
  int listener;
  int port;
  pthread_mutex_t mutex;
  int count;
  char* requests[kMaxRequests]; /* head line, then the body */
};

static char* read_request(int connection) {
  char* request = malloc(kMaxRequest + 1);
  size_t have = 0, wanted = 0;
  char* head_end = NULL;
  while (have < kMaxRequest) {
    ssize_t got = recv(connection, request + have, kMaxRequest - have, 0);
    if (got <= 0) break;
    have += (size_t)got;
    request[have] = '\0';
    if (!head_end && (head_end = strstr(request, "\r\n\r\n")) != NULL) {
      const char* length = strstr(request, "Content-Length:");
      if (!length) length = strstr(request, "content-length:");
      wanted = (size_t)(head_end + 4 - request) + (length ? strtoul(length + 15, NULL, 10) : 0);
    }
    if (head_end && have >= wanted) break;
  }
  request[have] = '\0';
  return request;
}

static void* serve(void* argument) {
  struct receiver* r = argument;
  static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  for (;;) {
    int connection = accept(r->listener, NULL, NULL);
    char* request;
    if (connection < 0) return NULL;
    request = read_request(connection);
    /* Kept before the answer goes, so that the kit's 200 means it is here. */
    pthread_mutex_lock(&r->mutex);
    if (r->count < kMaxRequests) {
      r->requests[r->count++] = request;
    } else {
      free(request);
    }
    pthread_mutex_unlock(&r->mutex);
    if (send(connection, answer, sizeof answer - 1, 0) < 0) perror("send");
    close(connection);
  }
}

static int start_receiver(struct receiver* r, pthread_t* thread) {
  struct sockaddr_in address;
  socklen_t size = sizeof address;
  memset(r, 0, sizeof *r);
  pthread_mutex_init(&r->mutex, NULL);
  r->listener = socket(AF_INET, SOCK_STREAM, 0);
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (r->listener < 0 || bind(r->listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(r->listener, 8) != 0 || getsockname(r->listener, (struct sockaddr*)&address, &size) != 0) {
    return 0;
  }
  r->port = ntohs(address.sin_port);
  return pthread_create(thread, NULL, serve, r) == 0;
}

/* Whether request `index` went to `path` and its body holds `text`. */
static int received(struct receiver* r, int index, const char* path, const char* text) {
  int found = 0;
  pthread_mutex_lock(&r->mutex);
  if (index < r->count) {
    const char* request = r->requests[index];
    const char* body = strstr(request, "\r\n\r\n");
    char head[128];
    snprintf(head, sizeof head, "PUT %s HTTP/1.1\r\n", path);
    found = strncmp(request, head, strlen(head)) == 0 && body && strstr(body, text) != NULL;
  }
  pthread_mutex_unlock(&r->mutex);
  return found;
}

static int request_count(struct receiver* r) {
  int count;
  pthread_mutex_lock(&r->mutex);
  count = r->count;
  pthread_mutex_unlock(&r->mutex);
  return count;
}

/* One set-up: a recording to `path`, one event, then the shutdown. */
static void record_and_shut_down(const struct receiver* r, int* log_count, const char* path, const char* event,
                                 int64_t recording_start_ms) {
  vantorix_setup_options options;
  char url[96];
  int all_sent = -1;
  memset(&options, 0, sizeof options);
  options.screen_width = 390;
  options.screen_height = 844;
  options.pixel_scale = 2;
  options.url_scheme = str("c-game");
  options.log = on_log;
  options.log_user_data = log_count;
  CHECK(vantorix_setup(&options) == VANTORIX_OK);
  CHECK(vantorix_initialise_overlay(str(NULL)) == VANTORIX_OK);
  CHECK(vantorix_show_touches() == VANTORIX_OK);
  snprintf(url, sizeof url, "http://127.0.0.1:%d%s", r->port, path);
  CHECK(vantorix_initialise_events(str(url), str(NULL), recording_start_ms) == VANTORIX_OK);
  CHECK(vantorix_emit_game_event(str("{\"level\":1}"), str(event)) == VANTORIX_OK);
  CHECK(vantorix_pump() == VANTORIX_OK);
  CHECK(vantorix_shutdown(20000, &all_sent) == VANTORIX_OK);
  CHECK(all_sent == 1);
}

int main(void) {
  struct receiver receiver;
  pthread_t server;
  int first_log = 0, second_log = 0, first_log_at_shutdown, all_sent = -1, i;
  static unsigned char pixels[4 * 4 * 4];

  if (!start_receiver(&receiver, &server)) {
    perror("receiver");
    return 1;
  }
  CHECK(vantorix_shutdown(0, NULL) == VANTORIX_ERROR_NOT_SET_UP);

  record_and_shut_down(&receiver, &first_log, "/first", "before_shutdown", 1700000000000);
  CHECK(request_count(&receiver) == 1);
  CHECK(received(&receiver, 0, "/first", "before_shutdown"));
  first_log_at_shutdown = first_log;

  /* Ended: refused as before the first set-up, the free calls still answer. */
  CHECK(vantorix_pump() == VANTORIX_ERROR_NOT_SET_UP);
  CHECK(vantorix_render(pixels, 4, 4, 16, NULL) == VANTORIX_ERROR_NOT_SET_UP);
  CHECK(vantorix_emit_game_event(str("{}"), str("after_shutdown")) == VANTORIX_ERROR_NOT_SET_UP);
  CHECK(vantorix_flush_events(0, &all_sent) == VANTORIX_ERROR_NOT_SET_UP);
  CHECK(vantorix_shutdown(0, NULL) == VANTORIX_ERROR_NOT_SET_UP);
  CHECK(vantorix_version() >= 1.0);

  /* A second set-up starts afresh: its own recording and log callback, and
     nothing of the first one sent again. */
  record_and_shut_down(&receiver, &second_log, "/second", "after_restart", 1700000100000);
  CHECK(request_count(&receiver) == 2);
  CHECK(received(&receiver, 1, "/second", "after_restart"));
  CHECK(!received(&receiver, 1, "/second", "before_shutdown"));
  CHECK(first_log == first_log_at_shutdown);

  pthread_mutex_lock(&receiver.mutex);
  for (i = 0; i < receiver.count; ++i) free(receiver.requests[i]);
  receiver.count = 0;
  pthread_mutex_unlock(&receiver.mutex);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
