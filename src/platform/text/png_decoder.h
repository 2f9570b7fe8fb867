#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/graphics/image.h"

namespace vantorix::platform {

// Decodes a PNG of any colour type and depth to 8-bit RGBA. Returns null for
// anything that is not a whole, valid PNG (truncated, corrupt, or larger than
// 16384 pixels on a side); never throws or aborts. Any thread.
std::shared_ptr<Image> decodePng(std::span<const std::uint8_t> bytes);

}  // namespace vantorix::platform
