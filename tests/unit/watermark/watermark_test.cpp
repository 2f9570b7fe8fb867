/*
 * Tests the Watermark controller, which owns the canvas and text sizes, the speed and the position
 * timer, and passes them to the behaviour it has selected. Each update adds its delta to a counter
 * and moves the behaviour by speed times delta; when the counter reaches the period, a new start
 * is chosen. Selecting a type draws its start at once, so the tests set the canvas before the
 * type. Scripts hold the draws in the order the controller and its behaviours take them.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_random_source.h"
#include "watermark/watermark.h"

namespace vantorix {
namespace {

// The overlay's tick: the timer's period as a float, whatever time has passed.
constexpr float kTick = 1.0f / 15.0f;

// Needs a behaviour that lists at least one item: value() throws when there is no list.
float firstX(const Watermark& watermark) { return watermark.getRenderList().value().front().x; }
float firstY(const Watermark& watermark) { return watermark.getRenderList().value().front().y; }

// The type reads 0 both here and when type 0 is selected, so only isBehaviourSet() tells the two
// apart. A missing behaviour gives no list at all, not an empty one.
TEST(Watermark, FreshControllerHasTheDefaultsAndNoBehaviour) {
  Watermark watermark;
  EXPECT_EQ(watermark.getSpeed(), 70.0f);
  EXPECT_EQ(watermark.getChangePositionTimer(), 60.0f);
  EXPECT_EQ(watermark.getChangePositionCounter(), 0.0f);
  EXPECT_FALSE(watermark.isBehaviourSet());
  EXPECT_EQ(watermark.getBehaviourType(), 0);
  EXPECT_EQ(watermark.getCanvasWidth(), 0.0f);
  EXPECT_EQ(watermark.getCanvasHeight(), 0.0f);
  EXPECT_EQ(watermark.getTextWidth(), 0.0f);
  EXPECT_EQ(watermark.getTextHeight(), 0.0f);
  EXPECT_EQ(watermark.getRenderList(), std::nullopt);

  // Without a behaviour an update only advances time.
  watermark.updateWithDelta(2.5f);
  EXPECT_EQ(watermark.getChangePositionCounter(), 2.5f);
  EXPECT_EQ(watermark.getRenderList(), std::nullopt);

  watermark.setCanvasDimensionWithWidth(390, 844);
  watermark.setTextDimensionsWithWidth(400.25f, 27.5f);
  EXPECT_EQ(watermark.getCanvasWidth(), 390.0f);
  EXPECT_EQ(watermark.getCanvasHeight(), 844.0f);
  EXPECT_EQ(watermark.getTextWidth(), 400.25f);
  EXPECT_EQ(watermark.getTextHeight(), 27.5f);
}

// The counter adds up rounded floats, and after 900 ticks the sum is still just short of 60, so
// the first period takes one more tick. What exceeds the period is carried over, which makes the
// later ones 900 ticks long; clearing the counter to 0 would put the second at 1802.
TEST(Watermark, PeriodFallsDueOnThe901stTickThenEveryNinehundredth) {
  Watermark watermark;
  watermark.setCanvasDimensionWithWidth(390, 844);
  watermark.setBehaviourType(0);
  // So wide a text never scrolls off, so only a reset brings the row back to 0.
  watermark.setTextDimensionsWithWidth(1e6f, 20);

  watermark.updateWithDelta(kTick);
  EXPECT_FLOAT_EQ(firstX(watermark), -4.666667f);

  std::vector<int> due;
  for (int tick = 2; tick <= 3601; ++tick) {
    watermark.updateWithDelta(kTick);
    // The move made in the same tick is undone by the reset, so x is exactly 0 on a due tick. On
    // the others it stays negative, as 3601 ticks scroll only about 16800 units.
    if (firstX(watermark) == 0) due.push_back(tick);
  }
  EXPECT_EQ(due, (std::vector<int>{901, 1801, 2701, 3601}));
}

// Selecting the type takes the 0 and the due update takes the 5, so the row goes from 84 to 89.
// Reaching the period exactly is enough: 0.5 + 0.5 equals the timer of 1, and the counter is left
// at 0.
TEST(Watermark, DueTickMovesFirstThenStartsANewRow) {
  ScriptedRandom random;
  random->numbers = {0, 5};
  Watermark watermark(random);
  watermark.setCanvasDimensionWithWidth(390, 844);
  watermark.setChangePositionTimer(1);
  watermark.setBehaviourType(0);
  watermark.setTextDimensionsWithWidth(1000, 20);

  watermark.updateWithDelta(0.5f);
  EXPECT_EQ(firstX(watermark), -35.0f);
  EXPECT_EQ(firstY(watermark), 84.0f);
  // Had the reset come before the move, the row would stand at -35.
  watermark.updateWithDelta(0.5f);
  EXPECT_EQ(firstX(watermark), 0.0f);
  EXPECT_EQ(firstY(watermark), 89.0f);
  EXPECT_EQ(watermark.getChangePositionCounter(), 0.0f);
}

// The period is taken off only once per update: 150 - 60 = 90, then 90 + 150 - 60 = 180. The
// counter therefore stays above the period and keeps growing, while each update still makes one
// reset and takes one row draw.
TEST(Watermark, DeltaLongerThanThePeriodMakesEveryUpdateDue) {
  ScriptedRandom random;
  random->numbers = {0, 1, 2, 3};
  Watermark watermark(random);
  watermark.setCanvasDimensionWithWidth(390, 844);
  watermark.setBehaviourType(0);
  watermark.setTextDimensionsWithWidth(1e9f, 20);

  const float counters[] = {90, 180, 270};
  for (int i = 0; i < 3; ++i) {
    watermark.updateWithDelta(150);
    EXPECT_EQ(watermark.getChangePositionCounter(), counters[i]);
    EXPECT_EQ(firstX(watermark), 0.0f);
    EXPECT_EQ(firstY(watermark), 85.0f + static_cast<float>(i));
  }
}

// Type 3 first picks with uniform(3) and then builds that behaviour, so the 3 comes before the two
// 256 bounds of the bouncing one. A type outside 0 to 3 counts as set but creates nothing, which
// leaves the reported type at 0 and no list.
TEST(Watermark, TypeNumbersSelectTheBehaviour) {
  const struct {
    std::int32_t type;
    std::uint32_t pick;  // the random pick of type 3
    std::int32_t reported;
    std::optional<std::size_t> items;
    std::vector<std::uint32_t> bounds;
  } cases[] = {
      {0, 0, 0, 2, {}},
      {1, 0, 1, 1, {256, 256}},
      {2, 0, 2, 20, {}},
      {3, 0, 0, 2, {3}},
      {3, 1, 1, 1, {3, 256, 256}},
      {3, 2, 2, 20, {3}},
      {7, 0, 0, std::nullopt, {}},
      {-1, 0, 0, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    ScriptedRandom random;
    random->numbers = {0, 0};
    random->draws = c.type == 3 ? std::deque<std::uint32_t>{c.pick, 128, 128}
                                : std::deque<std::uint32_t>{128, 128};
    Watermark watermark(random);
    watermark.setCanvasDimensionWithWidth(390, 844);
    watermark.setBehaviourType(c.type);
    watermark.setTextDimensionsWithWidth(300, 20);
    EXPECT_TRUE(watermark.isBehaviourSet()) << "type " << c.type;
    EXPECT_EQ(watermark.getBehaviourType(), c.reported) << "type " << c.type;
    const auto list = watermark.getRenderList();
    EXPECT_EQ(list ? std::optional(list->size()) : std::nullopt, c.items) << "type " << c.type;
    EXPECT_EQ(random->bounds, c.bounds) << "type " << c.type;
  }
}

// The bouncing behaviour ignores a second reset, so only a new object can take the second start.
// The first begins at (10, 84) and moves 35 units each way to (45, 119); the second begins at (20,
// 84 + 5).
TEST(Watermark, SettingATypeAgainStartsAFreshBehaviour) {
  ScriptedRandom random;
  random->numbers = {10, 0, 20, 5};
  random->draws = {128, 128, 64, 64};
  Watermark watermark(random);
  watermark.setCanvasDimensionWithWidth(390, 844);
  watermark.setBehaviourType(1);
  watermark.updateWithDelta(1);  // 70 units at direction (0.5, 0.5)
  EXPECT_EQ(watermark.getRenderList(), (std::vector<RenderItem>{{45, 119, 0}}));
  watermark.setBehaviourType(1);
  EXPECT_EQ(watermark.getRenderList(), (std::vector<RenderItem>{{20, 89, 0}}));
}

// With a behaviour already present, an unknown type still resets it. The ticker goes from x -100
// back to 0 and takes the second draw, moving its row from 84 to 89.
TEST(Watermark, OutOfRangeTypeKeepsAndResetsTheCurrentBehaviour) {
  for (const std::int32_t type : {7, -1, 4, INT32_MIN}) {
    ScriptedRandom random;
    random->numbers = {0, 5};
    Watermark watermark(random);
    watermark.setCanvasDimensionWithWidth(390, 844);
    watermark.setSpeed(100);
    watermark.setBehaviourType(0);
    watermark.setTextDimensionsWithWidth(300, 20);
    watermark.updateWithDelta(1);
    ASSERT_EQ(firstX(watermark), -100.0f);

    watermark.setBehaviourType(type);
    EXPECT_EQ(watermark.getBehaviourType(), 0) << "type " << type;
    EXPECT_EQ(firstX(watermark), 0.0f) << "type " << type;
    EXPECT_EQ(firstY(watermark), 89.0f) << "type " << type;
  }
}

// Each type is expected 1000 times with a standard deviation of about 26, so the limits lie nearly
// six deviations away and chance failures are very unlikely.
TEST(Watermark, RandomModePicksEachTypeAboutAThirdOfTheTime) {
  // The list's length tells the behaviours apart on this canvas.
  const std::size_t itemsOfType[] = {2, 1, 20};
  std::array<int, 3> seen{};
  for (int trial = 0; trial < 3000; ++trial) {
    Watermark watermark;
    watermark.setCanvasDimensionWithWidth(390, 844);
    watermark.setBehaviourType(3);
    watermark.setTextDimensionsWithWidth(300, 20);
    const auto type = watermark.getBehaviourType();
    // Both limits are asserted because the type indexes the arrays below.
    ASSERT_GE(type, 0);
    ASSERT_LE(type, 2);
    ASSERT_EQ(watermark.getRenderList()->size(), itemsOfType[type]);
    ++seen[static_cast<std::size_t>(type)];
  }
  for (const int count : seen) {
    EXPECT_GT(count, 850);
    EXPECT_LT(count, 1150);
  }
}

TEST(Watermark, RandomModePicksAgainAtEveryPeriodWithoutMoving) {
  ScriptedRandom random;
  random->numbers = {10, 0, 20, 5, 7};
  random->draws = {1, 128, 128, 1, 64, 64, 2};
  Watermark watermark(random);
  watermark.setCanvasDimensionWithWidth(390, 844);
  watermark.setChangePositionTimer(1);
  watermark.setBehaviourType(3);
  EXPECT_EQ(watermark.getBehaviourType(), 1);

  watermark.updateWithDelta(0.5f);
  EXPECT_EQ(watermark.getRenderList(), (std::vector<RenderItem>{{27.5f, 101.5f, 0}}));
  // Due: a new random start, not moved in this update.
  watermark.updateWithDelta(0.5f);
  EXPECT_EQ(watermark.getRenderList(), (std::vector<RenderItem>{{20, 89, 0}}));

  // Random mode is never left: the next period replaces a chosen behaviour.
  watermark.setBehaviourType(0);
  EXPECT_EQ(watermark.getBehaviourType(), 0);
  watermark.updateWithDelta(1);
  EXPECT_EQ(watermark.getBehaviourType(), 2);
  EXPECT_EQ(random->bounds, (std::vector<std::uint32_t>{3, 256, 256, 3, 256, 256, 3}));
  // Empty scripts show that the 7 really was drawn, which the render lists above never check.
  EXPECT_TRUE(random->numbers.empty());
  EXPECT_TRUE(random->draws.empty());
}

}  // namespace
}  // namespace vantorix
