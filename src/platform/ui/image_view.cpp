#include "platform/ui/image_view.h"

namespace vantorix::platform {

ImageView::ImageView(Rect frame, std::shared_ptr<const Image> image) : View(frame), _image(std::move(image)) {
  // As on the phone, a picture does not take touches unless asked to.
  setUserInteractionEnabled(false);
}

}  // namespace vantorix::platform
