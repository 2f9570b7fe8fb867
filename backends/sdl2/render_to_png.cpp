/*
 * Draws view trees into a PNG in one pass: a canvas is cleared to the background, the trees are
 * collected in order into one draw list, and a ViewRenderer draws it.
 */
#include "sdl2/render_to_png.h"

#include "platform/ui/draw_list.h"
#include "sdl2/offscreen_canvas.h"
#include "sdl2/view_renderer.h"

namespace vantorix::sdl2 {

bool renderToPng(const std::vector<std::shared_ptr<platform::View>>& roots, const std::string& path,
                 platform::Size size, double scale, platform::Color background) {
  OffscreenCanvas canvas(size, scale);
  if (!canvas.isValid()) return false;
  canvas.clear(background);
  platform::DrawList list(canvas.scale());
  for (const auto& root : roots) list.addViewTree(root);
  // Declared after the canvas, so its textures are destroyed before the SDL renderer they belong
  // to.
  ViewRenderer renderer(canvas.renderer());
  renderer.draw(list);
  return canvas.savePng(path);
}

}  // namespace vantorix::sdl2
