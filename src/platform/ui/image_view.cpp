#include "platform/ui/image_view.h"

#include "platform/ui/draw_list.h"

namespace vantorix::platform {

ImageView::ImageView(Rect frame, std::shared_ptr<const Image> image) : View(frame), _image(std::move(image)) {
  // As on the phone, a picture does not take touches unless asked to.
  setUserInteractionEnabled(false);
}

void ImageView::drawContent(DrawList& list, const Rect& frame, double opacity) const {
  if (_image) list.add(ImageCommand{frame, _image, opacity});
}

}  // namespace vantorix::platform
