#pragma once

#include <filesystem>
#include <stdexcept>

#include "rgb_image.h"

namespace vantorix::evt {

class PngWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Saves an RgbImage as an 8-bit RGB PNG file.
class PngWriter {
 public:
  /// Replaces any file at `path`. Throws PngWriteError when it cannot write.
  static void write(const RgbImage& image, const std::filesystem::path& path);
};

}  // namespace vantorix::evt
