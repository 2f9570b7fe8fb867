#pragma once

#include <memory>

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace vantorix::platform {

// A view that shows a picture stretched to fill its bounds (the aspect ratio
// is not kept).
class ImageView : public View {
 public:
  explicit ImageView(Rect frame = {}, std::shared_ptr<const Image> image = nullptr);

  std::shared_ptr<const Image> image() const { return _image; }
  void setImage(std::shared_ptr<const Image> image) { _image = std::move(image); }

  void drawContent(DrawList& list, const Rect& frame, double opacity) const override;

 private:
  std::shared_ptr<const Image> _image;
};

}  // namespace vantorix::platform
