#pragma once

// The software backend's picture of a draw list beside another backend's:
// both must show the same picture up to antialiasing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/draw_list.h"
#include "software/software_renderer.h"

namespace vantorix::test {

// How far the two backends may differ. Fills, text and clips are snapped to
// the same pixels and text has the same glyph coverage, so those pixels
// differ only by rounding in the blending; curved edges (rounded corners,
// circles, borders) are antialiased each in the backend's own way. The kit's
// screens measure up to 2 levels off the edges, and up to 21 levels on at
// most 0.3 % of the pixels.
constexpr int kBlendingLevels = 3;       // per channel (0-255) on every pixel but curved edges
constexpr int kAntialiasingLevels = 32;  // per channel on the curved edges
constexpr double kEdgeShare = 0.005;     // the share of the pixels that may lie on curved edges

// `list` drawn by the software backend over an opaque `background`, as the
// engine's frame would show it: straight R, G, B, A bytes.
inline platform::Image softwarePicture(const platform::DrawList& list, int width, int height,
                                       platform::Color background) {
  platform::Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  software::SoftwareRenderer renderer;
  EXPECT_EQ(renderer.render(list, {image.pixels.data(), width, height, width * 4}),
            software::SoftwareRenderer::Result::Changed);
  auto byte = [](double f) { return static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * 255.0)); };
  const int under[3] = {byte(background.r), byte(background.g), byte(background.b)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    int keep = 255 - image.pixels[i + 3];
    for (int c = 0; c < 3; ++c) {
      image.pixels[i + c] = static_cast<std::uint8_t>(image.pixels[i + c] + (under[c] * keep + 127) / 255);
    }
    image.pixels[i + 3] = 255;
  }
  return image;
}

// Checks `other` against the software backend's picture of the same list.
inline void expectSoftwareBackendAgrees(const platform::Image& other, const platform::DrawList& list,
                                        platform::Color background) {
  platform::Image software = softwarePicture(list, other.width, other.height, background);
  ASSERT_EQ(other.pixels.size(), software.pixels.size());
  int largest = 0;
  std::size_t edges = 0;
  for (std::size_t i = 0; i < other.pixels.size(); i += 4) {
    int difference = 0;
    for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(other.pixels[i + c] - software.pixels[i + c]));
    largest = std::max(largest, difference);
    if (difference > kBlendingLevels) ++edges;
  }
  EXPECT_LE(largest, kAntialiasingLevels);
  EXPECT_LE(static_cast<double>(edges), kEdgeShare * static_cast<double>(other.pixels.size() / 4))
      << edges << " pixels differ by more than " << kBlendingLevels << " levels";
}

}  // namespace vantorix::test
