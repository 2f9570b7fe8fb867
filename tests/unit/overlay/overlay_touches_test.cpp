// Touch markers and touch events, driven as raw input through the
// application's hit testing and responder chain, with the events read back
// from the input event file.

#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "overlay_screen.h"

namespace vantorix::test {
namespace {

using platform::Color;
using platform::Point;
using platform::Rect;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(OverlayTouches, MarkersAreTenWhiteTranslucentCirclesMadeOnceAndShownUnderTheFinger) {
  OverlayScreen s;
  for (const auto& marker : s.overlay->markers()) {
    EXPECT_EQ(marker->frame(), (Rect{0, 0, 24, 24}));
    EXPECT_EQ(marker->backgroundColor(), (Color{1, 1, 1, 0.6666666666666666}));
    EXPECT_EQ(marker->cornerRadius(), 12.0);
  }
  EXPECT_THAT(s.markersShown(), IsEmpty());

  s.down(1, {100, 200});
  ASSERT_THAT(s.markersShown(), ElementsAre(s.overlay->markers()[0]));
  EXPECT_EQ(s.overlay->markers()[0]->center(), (Point{100, 200}));
  s.move(1, {120, 230});
  EXPECT_EQ(s.overlay->markers()[0]->center(), (Point{120, 230}));
  s.up(1, {120, 230});
  EXPECT_THAT(s.markersShown(), IsEmpty());
  EXPECT_THAT(s.inputEvents(), ElementsAre(moved(0, 20164, 17859), ended(0)));
}

TEST(OverlayTouches, EleventhFingerHasNoMarkerButIsRecorded) {
  OverlayScreen s;
  for (int finger = 0; finger < 11; ++finger) s.down(finger, {10.0 + 30 * finger, 100});
  const auto shown = s.markersShown();
  ASSERT_EQ(shown.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(shown[i], s.overlay->markers()[i]);
    EXPECT_EQ(shown[i]->center(), (Point{10.0 + 30 * i, 100}));
  }

  s.move(10, {195, 422});
  s.move(3, {195, 422});
  s.up(10);
  s.up(3);
  EXPECT_THAT(s.inputEvents(), ElementsAre(moved(-1, 32767, 32767), moved(3, 32767, 32767), ended(-1), ended(3)));
  EXPECT_EQ(s.markersShown().size(), 9u);
  for (int finger = 0; finger < 10; ++finger) s.up(finger);
  EXPECT_THAT(s.markersShown(), IsEmpty());
}

TEST(OverlayTouches, MarkersComeBackToTheEndOfThePoolAndAreReusedInQueueOrder) {
  OverlayScreen s;
  // Ten taps one after another use the ten markers in turn; the eleventh
  // uses the first again.
  for (int tap = 0; tap < 11; ++tap) s.tap(tap, {50, 50});
  // Three fingers down together, lifted out of order: the pool is then 4..9
  // (unused), 0 (tap 11), 2, 1.
  s.down(20, {10, 10});  // 1
  s.down(21, {20, 20});  // 2
  s.down(22, {30, 30});  // 3
  s.up(22);
  s.up(21);
  s.up(20);
  for (int tap = 30; tap < 40; ++tap) s.tap(tap, {50, 50});

  std::vector<InputEvent> expected;
  for (int marker : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 3, 2, 1, 4, 5, 6, 7, 8, 9, 0, 3, 2, 1}) {
    expected.push_back(ended(marker));
  }
  EXPECT_EQ(s.inputEvents(), expected);
  EXPECT_THAT(s.markersShown(), IsEmpty());
}

TEST(OverlayTouches, FingerDownBeforeTouchesAreOnIsRecordedWithoutAMarker) {
  OverlayScreen s({.showTouches = false});
  s.down(1, {100, 100});
  s.move(1, {195, 422});  // touches still off: nothing
  s.sdk().showTouches();
  s.move(1, {195, 422});
  EXPECT_THAT(s.markersShown(), IsEmpty());
  s.up(1);
  s.tap(2, {10, 10});  // the pool is whole: the next finger gets the first marker
  EXPECT_THAT(s.inputEvents(), ElementsAre(moved(-1, 32767, 32767), ended(-1), ended(0)));
}

TEST(OverlayTouches, PositionsScaleToTheCapturedSizeWithoutClamping) {
  struct Case {
    Point at;
    std::int32_t x, y;
  };
  const std::vector<Case> cases = {
      {{195, 422}, 32767, 32767},
      {{0, 0}, 0, 0},
      {{390, 844}, 65535, 65535},  // exactly on the right and bottom edges
      {{389.9, 843.9}, 65518, 65527},
      {{-39, 1688}, -6553, 131070},  // beyond the screen, as after a rotation
  };
  OverlayScreen s;
  s.down(1, {10, 10});
  for (const auto& c : cases) s.move(1, c.at);
  std::vector<InputEvent> expected;
  for (const auto& c : cases) expected.push_back(moved(0, c.x, c.y));
  EXPECT_EQ(s.inputEvents(), expected);
}

TEST(OverlayTouches, LandscapeFlagAndScaleComeFromTheSizeCapturedAtTheLastShowTouches) {
  struct Case {
    platform::Size screen;
    std::int32_t x, y, landscape;
  };
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {{844, 390}, 7764, 16803, 1},
      {{390, 844}, 16803, 7764, 0},
      {{500, 500}, 13107, 13107, 0},
      {{844.9, 844.2}, 7764, 7764, 0},  // captured as whole points: a square
      {{0, 0}, kMax, kMax, 0},          // no size: held at the limit, never undefined
  };
  OverlayScreen s;
  s.down(1, {50, 50});
  std::vector<InputEvent> expected;
  for (const auto& c : cases) {
    s.app().screen().setBounds({{0, 0}, c.screen});
    s.sdk().showTouches();
    s.move(1, {100, 100});
    expected.push_back(moved(0, c.x, c.y, c.landscape));
  }
  EXPECT_EQ(s.inputEvents(), expected);
}

class OverlayTouchDisplay : public ::testing::TestWithParam<bool> {};

TEST_P(OverlayTouchDisplay, TheGameViewBelowReceivesEveryTouchWhetherTouchDisplayIsOnOrOff) {
  const bool on = GetParam();
  OverlayScreen s({.showTouches = on});
  s.down(1, {100, 100});
  EXPECT_EQ(s.markersShown().size(), on ? 1u : 0u);
  s.move(1, {110, 110});
  s.up(1);
  s.down(2, {100, 100});
  s.cancel(2);
  EXPECT_THAT(s.game->received, ElementsAre("began 1", "moved 1", "ended 1", "began 2", "cancelled 2"));
  EXPECT_THAT(s.markersShown(), IsEmpty());
  EXPECT_EQ(s.inputEvents().size(), on ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Display, OverlayTouchDisplay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST(OverlayTouches, CancelledTouchGivesItsMarkerBackAndRecordsNothing) {
  OverlayScreen s;
  s.down(1, {100, 100});
  s.move(1, {195, 422});
  s.cancel(1);
  EXPECT_THAT(s.markersShown(), IsEmpty());
  // Marker 0 went to the end of the pool; a new finger down at once on the
  // same id, which cancels the old touch first, works the same way.
  s.down(2, {10, 10});
  s.down(2, {20, 20});
  EXPECT_THAT(s.markersShown(), ElementsAre(s.overlay->markers()[2]));
  s.up(2);
  for (int tap = 3; tap < 12; ++tap) s.tap(tap, {50, 50});
  const auto events = s.inputEvents();
  EXPECT_THAT(std::vector(events.begin(), events.begin() + 2), ElementsAre(moved(0, 32767, 32767), ended(2)));
  // After 2: 3..9, then the two given back by the cancels, 0 and 1.
  EXPECT_THAT(std::vector(events.begin() + 2, events.end()),
              ElementsAre(ended(3), ended(4), ended(5), ended(6), ended(7), ended(8), ended(9), ended(0), ended(1)));
}

TEST(OverlayTouches, FingerLandingOnAnotherFingersMarkerStaysTheOverlays) {
  OverlayScreen s;
  s.down(1, {100, 100});
  s.down(2, {105, 105});  // on finger 1's marker
  s.up(1);                // finger 1's marker leaves the screen
  s.move(2, {195, 422});
  EXPECT_THAT(s.markersShown(), ElementsAre(s.overlay->markers()[1]));
  s.up(2);
  EXPECT_THAT(s.markersShown(), IsEmpty());
  EXPECT_THAT(s.inputEvents(), ElementsAre(ended(0), moved(1, 32767, 32767), ended(1)));
}

}  // namespace
}  // namespace vantorix::test
