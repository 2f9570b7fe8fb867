// The watermark labels: font and canvas at the start, one timer, labels that
// follow the render list, and the text they show, on the manual clock.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "facade/timestamp.h"
#include "overlay_screen.h"
#include "platform/platform.h"

namespace vantorix::test {
namespace {

using platform::Color;
using platform::Label;
using platform::Rect;
using platform::View;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Drives the watermark in two ways: by moving the manual clock, so that the overlay's timer ticks
// and builds the list itself, and by handing showRenderList a list directly, so that positions and
// counts are known. Either way the overlay turns the list into labels, which are compared with its
// subviews for identity, order, text and frame. Font and canvas are fixed by the first
// showWatermark, so a case with another screen size needs an overlay of its own.
constexpr auto kTick = OverlayView::kWatermarkInterval;
// The player's part starts after the first 24 characters, at PLAYER-ID.
const std::string kToken = "0123456789abcdef01234567PLAYER-ID-0123456789ABzz";  // 48 characters

// The labels among the overlay's subviews, in the order they lie.
std::vector<std::shared_ptr<View>> labelsShown(const OverlayView& overlay) {
  std::vector<std::shared_ptr<View>> shown;
  for (const auto& view : overlay.subviews()) {
    // Markers are subviews as well; the cast leaves them out.
    if (std::dynamic_pointer_cast<Label>(view)) shown.push_back(view);
  }
  return shown;
}

// Items step 100 to the right and 10 down, with the last field alternating: items(3, 20) gives
// (20, 0, 0), (120, 10, 1) and (220, 20, 0).
std::vector<RenderItem> items(int count, float x0) {
  std::vector<RenderItem> list;
  for (int i = 0; i < count; ++i) list.push_back({x0 + 100.0f * i, 10.0f * i, i % 2});
  return list;
}

TEST(OverlayWatermark, FontSizeAndCanvasComeFromTheScreenAtTheStart) {
  struct Case {
    double width, height, fontSize;
  };
  const std::vector<Case> cases = {
      {390, 390, 10},   {320, 568, 15},   {375, 667, 18},  {390, 844, 23},  {428, 926, 25},
      {768, 1024, 28},  {1920, 1080, 30}, {1024, 1366, 37}, {844, 390, 10}, {390.7, 844.9, 23},
  };
  TestKit own;
  auto& screen = own.platform().application().screen();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    screen.setBounds({0, 0, c.width, c.height});
    auto overlay = std::make_shared<OverlayView>(own.platform(), screen.bounds(),
                                                 [](const std::vector<std::int32_t>&) {}, [] { return "text"; });
    overlay->showWatermark();
    ASSERT_TRUE(overlay->font());
    EXPECT_EQ(overlay->font()->size(), c.fontSize);
    EXPECT_TRUE(overlay->font()->hasMonospacedDigits());
    EXPECT_EQ(overlay->font()->weight(), platform::FontWeight::Regular);
    EXPECT_EQ(overlay->watermark().getCanvasWidth(), static_cast<float>(c.width));
    EXPECT_EQ(overlay->watermark().getCanvasHeight(), static_cast<float>(c.height));
    EXPECT_EQ(overlay->watermark().getBehaviourType(), 0);
    EXPECT_EQ(overlay->capturedWidth(), static_cast<std::int32_t>(c.width));
    EXPECT_EQ(overlay->capturedHeight(), static_cast<std::int32_t>(c.height));
  }
}

TEST(OverlayWatermark, SecondShowWatermarkKeepsTheOneTimerAndTheFirstFont) {
  OverlayScreen s({.record = false});
  auto& sdk = s.sdk();
  sdk.showWatermark();
  const auto timer = s.overlay->timer();
  ASSERT_TRUE(timer);
  s.app().screen().setBounds({0, 0, 1920, 1080});
  sdk.showWatermark();
  EXPECT_EQ(s.overlay->timer(), timer);
  EXPECT_EQ(s.overlay->font()->size(), 23);
  EXPECT_EQ(s.overlay->watermark().getCanvasHeight(), 844.0f);

  // The first tick comes one interval after the start, and each interval
  // advances the motion by exactly one step.
  s.clock().advance(kTick - std::chrono::nanoseconds(1));
  EXPECT_THAT(labelsShown(*s.overlay), IsEmpty());
  s.clock().advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(s.overlay->watermark().getChangePositionCounter(), 1.0f / 15.0f);
  EXPECT_FALSE(labelsShown(*s.overlay).empty());
  s.clock().advance(kTick);
  EXPECT_EQ(s.overlay->watermark().getChangePositionCounter(), 1.0f / 15.0f + 1.0f / 15.0f);
}

TEST(OverlayWatermark, LabelsFollowTheRenderListAddingAndDroppingAtTheEnd) {
  OverlayScreen s({.record = false});
  s.sdk().showWatermark();
  auto& overlay = *s.overlay;

  // A first list without items makes no label; later lists grow and shrink
  // the labels at the end and reuse the rest in order.
  std::vector<std::shared_ptr<Label>> before;
  int step = 0;
  for (int count : {0, 3, 5, 3, 5, 5}) {
    SCOPED_TRACE(testing::Message() << "step " << step << ": " << count << " items");
    const auto list = items(count, 10.0f * ++step);
    overlay.showRenderList(list, "text " + std::to_string(step));
    ASSERT_TRUE(overlay.renderItems());
    EXPECT_EQ(*overlay.renderItems(), list);

    const auto& labels = overlay.textViews();
    ASSERT_EQ(labels.size(), list.size());
    EXPECT_THAT(labelsShown(overlay), ElementsAreArray(labels.begin(), labels.end()));
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i]->frame(), (Rect{list[i].x, list[i].y, 0, 0}));  // no text measured yet
      EXPECT_EQ(labels[i]->text(), "text " + std::to_string(step));
      if (i < before.size()) {
        EXPECT_EQ(labels[i], before[i]) << "label " << i << " was not reused";
      }
    }
    for (std::size_t i = labels.size(); i < before.size(); ++i) EXPECT_FALSE(before[i]->superview());
    before = labels;
  }
}

TEST(OverlayWatermark, EveryListPutsTheLabelsBackAboveTheMarkersInListOrder) {
  OverlayScreen s({.record = false});
  s.sdk().showWatermark();
  s.overlay->showRenderList(items(3, 0), "a");
  s.down(1, {100, 100});
  ASSERT_EQ(s.overlay->subviews().back(), s.overlay->markers()[0]);  // a new marker lies on top
  s.overlay->showRenderList(items(3, 0), "a");
  std::vector<std::shared_ptr<View>> expected{s.overlay->markers()[0]};
  for (const auto& label : s.overlay->textViews()) expected.push_back(label);
  EXPECT_EQ(s.overlay->subviews(), expected);
}

TEST(OverlayWatermark, AllLabelsShowTheTimeAndPlayerAndChangeTogetherWithTheSecond) {
  OverlayScreen s({.record = false});
  auto& sdk = s.sdk();
  sdk.setAuthToken(kToken);
  sdk.showWatermark();
  const platform::Font font = *s.overlay->font();

  std::string previous;
  std::vector<int> changedAt;
  for (int tick = 1; tick <= 31; ++tick) {
    s.clock().advance(kTick);
    const std::string text = timestampAt(s.clock().wallNow()) + "-PLAYER-ID-0123456789ABzz";
    const platform::Size size = font.measure(text);
    const auto& labels = s.overlay->textViews();
    ASSERT_FALSE(labels.empty());
    for (const auto& label : labels) {
      EXPECT_EQ(label->text(), text);
      EXPECT_EQ(label->frame().size, (platform::Size{static_cast<float>(size.width), static_cast<float>(size.height)}));
      EXPECT_EQ(label->textColor(), Color::white());
      EXPECT_EQ(label->backgroundColor(), Color::clear());
      EXPECT_EQ(label->font(), font);
    }
    if (text != previous && tick > 1) changedAt.push_back(tick);
    previous = text;
  }
  // The clock starts on a whole second; 15 ticks of 1/15 second pass the next.
  EXPECT_EQ(changedAt, (std::vector<int>{15, 30}));
}

}  // namespace
}  // namespace vantorix::test
