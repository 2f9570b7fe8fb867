/* What the plain C tests share: a check that counts failures and names the
   kit's last error, and a text view of a C string. */
#ifndef VANTORIX_TESTS_C_CHECK_H
#define VANTORIX_TESTS_C_CHECK_H

#include <stdio.h>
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

#endif
