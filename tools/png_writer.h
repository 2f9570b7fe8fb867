#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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
  /// The PNG file's bytes. Throws PngWriteError when it cannot encode.
  static std::string encode(const RgbImage& image);
};

}  // namespace vantorix::evt
