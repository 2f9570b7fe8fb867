#pragma once

#include <SDL.h>

namespace vantorix::test {

// A touch-screen event at a point of the 390 x 844 test screen, in the
// normalised coordinates the SDL backend reads.
inline SDL_Event finger(Uint32 type, SDL_FingerID id, double x, double y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = id;
  e.tfinger.x = static_cast<float>(x / 390.0);
  e.tfinger.y = static_cast<float>(y / 844.0);
  return e;
}

}  // namespace vantorix::test
