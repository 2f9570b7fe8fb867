#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace vantorix::platform {
class View;
}

namespace vantorix::sdl2 {

// Draws the view trees `roots` (back to front, frames in screen points, as
// Application::shared().screenRoots() lists them) the way the window draws
// them, on a software surface of `size` points at `scale` pixels per point
// over an opaque `background`, and writes it to `path` as a PNG. Needs no
// display. False when the picture could not be made or written. Main thread.
bool renderToPng(const std::vector<std::shared_ptr<platform::View>>& roots, const std::string& path,
                 platform::Size size, double scale = 1.0, platform::Color background = platform::Color::black());

}  // namespace vantorix::sdl2
