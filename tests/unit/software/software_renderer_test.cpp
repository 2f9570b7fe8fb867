#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/draw_list.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "software/software_renderer.h"

namespace vantorix::software {
namespace {

using platform::Color;
using platform::DrawList;
using platform::Rect;
using Result = SoftwareRenderer::Result;

struct Buffer {
  // Members are initialised in declaration order, so stride must stay declared before bytes, which
  // takes its size from it. A 10x10 buffer with padding 2 has a stride of (10 + 2) * 4 = 48 bytes
  // and 480 bytes in all.
  Buffer(int w, int h, int padding = 0) : width(w), height(h), stride((w + padding) * 4), bytes(stride * h, 0xAB) {}
  // The view borrows the pointer into bytes, so the Buffer has to outlive it and must not be
  // resized meanwhile.
  PixelBuffer view() { return {bytes.data(), width, height, stride}; }
  // Returned as ints so that a failed comparison prints numbers, not characters. Nothing checks
  // the range of x and y.
  std::vector<int> at(int x, int y) const {
    const std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * stride + x * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  int width, height, stride;
  std::vector<std::uint8_t> bytes;
};

DrawList listWith(std::vector<platform::DrawCommand> commands, double scale = 1.0) {
  DrawList list(scale);
  for (auto& c : commands) list.add(std::move(c));
  return list;
}

TEST(SoftwareRenderer, RefusesBuffersItCannotDrawInto) {
  // 256 bytes are ample for a 4x4 picture, so a refusal comes from the described shape and not
  // from the storage.
  std::vector<std::uint8_t> bytes(64 * 4);
  struct Case {
    const char* what;
    PixelBuffer buffer;
  };
  // A row of four pixels takes 16 bytes: a stride of 12 is too short, while 18 is long enough but
  // ends in the middle of a pixel.
  const Case cases[] = {
      {"no pixels", {nullptr, 4, 4, 16}},
      {"no width", {bytes.data(), 0, 4, 16}},
      {"negative height", {bytes.data(), 4, -1, 16}},
      {"stride shorter than a row", {bytes.data(), 4, 4, 12}},
      {"stride not a multiple of four", {bytes.data(), 4, 4, 18}},
  };
  SoftwareRenderer renderer;
  for (const auto& c : cases) EXPECT_EQ(renderer.render(DrawList(), c.buffer), Result::InvalidBuffer) << c.what;
}

TEST(SoftwareRenderer, WritesPremultipliedRgbaAndClearsTheRest) {
  // A padded row: the padding is the caller's and stays as it was.
  Buffer buffer(10, 10, 2);
  // Half-transparent red gives 0.5 * 255 = 127.5, rounded to 128, in red as well as alpha. The
  // clip spans x 5 to 9 and y 5 to 6, so the green fill of the whole surface shows on those two
  // rows alone.
  auto list = listWith({
      platform::FillCommand{{0, 0, 5, 10}, 0, Color{1.0, 0.0, 0.0, 0.5}},
      platform::FillCommand{{5, 0, 5, 5}, 0, Color{0.0, 0.0, 1.0, 1.0}},
      platform::PushClipCommand{{5, 5, 5, 2}, 0},
      platform::FillCommand{{0, 0, 10, 10}, 0, Color{0.0, 1.0, 0.0, 1.0}},
      platform::PopClipCommand{},
  });
  ASSERT_EQ(SoftwareRenderer().render(list, buffer.view()), Result::Changed);
  EXPECT_EQ(buffer.at(2, 2), (std::vector<int>{128, 0, 0, 128}));
  EXPECT_EQ(buffer.at(7, 2), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(buffer.at(7, 6), (std::vector<int>{0, 255, 0, 255}));  // inside the clip
  EXPECT_EQ(buffer.at(7, 8), (std::vector<int>{0, 0, 0, 0}));      // below it: cleared
  // Byte 40 is the first one after the ten pixels of row 0, where the padding begins.
  EXPECT_EQ(buffer.bytes[buffer.width * 4], 0xAB);
}

TEST(SoftwareRenderer, PicturesAreStretchedAndPremultiplied) {
  auto image = std::make_shared<platform::Image>();
  image->width = 2;
  image->height = 1;
  // Straight alpha on the way in: 200, 100, 50 at alpha 128 become about 100, 50, 25 once
  // multiplied by 128 / 255.
  image->pixels = {200, 100, 50, 128, 0, 0, 255, 255};
  Buffer buffer(40, 20);
  // A 20x10 rectangle at scale 2 covers the 40x20 buffer exactly.
  ASSERT_EQ(SoftwareRenderer().render(listWith({platform::ImageCommand{{0, 0, 20, 10}, image, 1.0}}, 2.0),
                                      buffer.view()),
            Result::Changed);
  // Both samples stay far from x = 20, where the two source pixels meet and may blend.
  std::vector<int> left = buffer.at(1, 5), right = buffer.at(38, 5);
  std::vector<int> expectedLeft{100, 50, 25, 128}, expectedRight{0, 0, 255, 255};
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(left[c], expectedLeft[c], 1) << c;
    EXPECT_NEAR(right[c], expectedRight[c], 1) << c;
  }
}

TEST(SoftwareRenderer, TextLiesWhereTheListPutsItAtTheScale) {
  const double scale = 3.0;
  auto root = std::make_shared<platform::View>(Rect{0, 0, 100, 40});
  auto label = std::make_shared<platform::Label>(Rect{10, 5, 90, 30});
  label->setText("Score 12");
  label->setTextColor(Color::white());
  root->addSubview(label);
  DrawList list(scale);
  list.addViewTree(root);
  // A reference into the list, so the list must stay alive and unchanged while run is used.
  // std::get throws if the first command is not text.
  const auto& run = std::get<platform::TextCommand>(list.commands().at(0));
  Rect box{run.origin.x * scale, run.origin.y * scale, list.textWidth(run.text, run.font) * scale,
           run.font.lineHeight() * scale};

  Buffer buffer(300, 120);
  ASSERT_EQ(SoftwareRenderer().render(list, buffer.view()), Result::Changed);
  int inside = 0, outside = 0;
  for (int y = 0; y < buffer.height; ++y) {
    for (int x = 0; x < buffer.width; ++x) {
      if (buffer.at(x, y)[3] == 0) continue;
      // One more pixel is allowed on the right and below for glyph edges that spill past the
      // rounded box.
      bool in = x >= std::floor(box.minX()) && x < std::ceil(box.maxX()) + 1 && y >= std::floor(box.minY()) &&
                y < std::ceil(box.maxY()) + 1;
      ++(in ? inside : outside);
    }
  }
  EXPECT_GT(inside, 300);  // a 51-pixel font's ink, not a scale-1 one
  EXPECT_EQ(outside, 0);
}

// One frame of a scene in which a ticker text and a picture move, a rounded
// fill changes colour, a command comes and goes at the end and, once, the
// clip changes under commands that did not. The moving text crosses the
// rounded fill's corner and the rounded clip's edge.
DrawList tickerFrame(int step, const platform::TextCommand& text) {
  auto image = std::make_shared<platform::Image>();
  image->width = 2;
  image->height = 2;
  image->pixels = {200, 100, 50, 128, 0, 0, 255, 255, 10, 200, 30, 255, 90, 90, 90, 60};
  static const auto picture = image;
  platform::TextCommand tick = text;
  tick.text = step % 2 ? "Tick 12:00:01" : "Tick 12:00:00";
  tick.origin = {5.0 + 7.3 * step, 20.0};
  std::vector<platform::DrawCommand> commands = {
      platform::FillCommand{{4, 4, 60, 30}, 6, step >= 3 ? Color{0, 1, 0, 0.7} : Color{1, 0, 0, 0.7}},
      platform::PushClipCommand{{10, 10, step == 5 ? 90.0 : 120.0, 60}, 8},
      platform::FillCommand{{0, 0, 200, 200}, 0, Color{0, 0, 1, 0.4}},
      tick,
      platform::PopClipCommand{},
      platform::BorderCommand{{50, 70, 40, 20}, 5, 1.5, Color{1, 1, 1, 0.9}},
      platform::ImageCommand{{80.0 + 3.5 * step, 5, 21, 11}, picture, 0.8},
  };
  if (step % 3 == 0) commands.push_back(platform::FillCommand{{100, 90, 10, 10}, 3, Color{1, 1, 0, 1}});
  return listWith(std::move(commands), 2.5);
}

TEST(SoftwareRenderer, RepaintingWhatChangedGivesTheFullRepaintsPicture) {
  auto label = std::make_shared<platform::Label>(Rect{0, 0, 120, 30});
  label->setText("Tick");
  DrawList labelList;
  labelList.addViewTree(label);
  const auto text = std::get<platform::TextCommand>(labelList.commands().at(0));

  Buffer buffer(400, 260, 3);
  SoftwareRenderer renderer;
  std::vector<std::uint8_t> previous;
  for (int step = 0; step < 8; ++step) {
    SCOPED_TRACE(step);
    const DrawList list = tickerFrame(step, text);
    ASSERT_EQ(renderer.render(list, buffer.view()), Result::Changed);
    const platform::PixelRect damage = renderer.damage();

    Buffer full(400, 260, 3);
    ASSERT_EQ(SoftwareRenderer().render(list, full.view()), Result::Changed);
    EXPECT_TRUE(buffer.bytes == full.bytes) << "differs from the full repaint";

    if (step == 0 || step == 5 || step == 6) {
      // The first frame, and a clip that changed: the whole buffer.
      EXPECT_EQ(std::vector<int>({damage.x, damage.y, damage.w, damage.h}), std::vector<int>({0, 0, 400, 260}));
    } else {
      EXPECT_LT(damage.w * damage.h, 400 * 260);
      int outside = 0;
      for (int y = 0; y < buffer.height; ++y) {
        for (std::size_t i = static_cast<std::size_t>(y) * buffer.stride; i < (y + 1) * std::size_t(buffer.stride); ++i) {
          const int x = static_cast<int>(i % buffer.stride) / 4;
          const bool in = x >= damage.x && x < damage.x + damage.w && y >= damage.y && y < damage.y + damage.h;
          outside += !in && buffer.bytes[i] != previous[i];
        }
      }
      EXPECT_EQ(outside, 0) << "bytes changed outside the reported damage";
    }
    previous = buffer.bytes;
  }
  EXPECT_EQ(renderer.render(tickerFrame(7, text), buffer.view()), Result::Unchanged);
  EXPECT_TRUE(renderer.damage().empty());
}

TEST(SoftwareRenderer, DrawsOnlyWhenThePictureChanged) {
  Buffer buffer(8, 8), other(8, 8);
  SoftwareRenderer renderer;
  auto red = listWith({platform::FillCommand{{0, 0, 8, 8}, 0, Color{1, 0, 0, 1}}});
  auto blue = listWith({platform::FillCommand{{0, 0, 8, 8}, 0, Color{0, 0, 1, 1}}});
  EXPECT_EQ(renderer.render(red, buffer.view()), Result::Changed);
  buffer.bytes[0] = 7;  // a mark: an unchanged picture is not drawn again
  EXPECT_EQ(renderer.render(red, buffer.view()), Result::Unchanged);
  EXPECT_EQ(buffer.bytes[0], 7);
  EXPECT_EQ(renderer.render(blue, buffer.view()), Result::Changed);
  EXPECT_EQ(buffer.at(0, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(renderer.render(blue, other.view()), Result::Changed);  // another buffer holds nothing yet
  // The fill now reaches past the 8x8 buffer and leaves the same blue pixels, so Changed follows
  // from the list's scale and not from a visible difference.
  EXPECT_EQ(renderer.render(listWith({platform::FillCommand{{0, 0, 8, 8}, 0, Color{0, 0, 1, 1}}}, 2.0),
                            other.view()),
            Result::Changed);  // another scale
  renderer.invalidate();
  other.bytes[0] = 7;
  EXPECT_EQ(renderer.render(listWith({platform::FillCommand{{0, 0, 8, 8}, 0, Color{0, 0, 1, 1}}}, 2.0),
                            other.view()),
            Result::Changed);
  // The mark is gone: blue has 0 in its first byte, so the renderer really drew again.
  EXPECT_EQ(other.bytes[0], 0);
}

}  // namespace
}  // namespace vantorix::software
