/*
 * Makes random UUID text through libuuid; the buffer holds 36 characters and a terminator.
 */
#include "platform/runtime/uuid.h"

#include <uuid/uuid.h>

namespace vantorix::platform {

std::string Uuid::generate() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

}  // namespace vantorix::platform
