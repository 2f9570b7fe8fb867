/*
 * Drives the watermark behaviours through their shared cycle: a reset fixes the start, updates
 * move it by a speed, and a render list gives the positions to draw. Canvas and text sizes are
 * passed again on each of these calls, and some tests vary them between calls to isolate one
 * effect. Scripted sources make the starts predictable, and a draw beyond the script fails the
 * test. Tests without a script use real random numbers and check ranges. Most positions are
 * compared exactly, so speeds and sizes are chosen to survive float arithmetic unrounded.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_random_source.h"
#include "watermark/not_implemented.h"
#include "watermark/watermark_behaviour.h"
#include "watermark/watermark_dvd.h"
#include "watermark/watermark_multiline_ticker.h"
#include "watermark/watermark_ticker.h"

namespace vantorix {
namespace {

std::vector<float> xsOf(const std::vector<RenderItem>& items) {
  std::vector<float> xs;
  for (const auto& item : items) xs.push_back(item.x);
  return xs;
}

// The result is cut to a whole number, not rounded: 844 * 30 / 1080 is 23.4 and gives 23, while
// 2048 works out at 56.9 and gives 56. Below a height of 36 the spacer is 0.
TEST(WatermarkBehaviours, SpacerWidthIsThirtyUnitsPer1080OfHeight) {
  const struct {
    float height;
    std::int32_t spacer;
  } cases[] = {{1080, 30}, {844, 23}, {2048, 56}, {36, 1}, {35, 0}, {0, 0}};
  WatermarkTicker ticker;
  for (const auto& c : cases) {
    EXPECT_EQ(ticker.getSpacerWidth(c.height), c.spacer) << "height " << c.height;
  }
}

TEST(WatermarkBehaviours, BaseClassOperationsRaiseNotImplemented) {
  // Overrides nothing, so the calls below reach the base class itself. These operations throw at
  // run time instead of being pure virtual, which is why this type can be created at all.
  struct Plain : WatermarkBehaviour {};
  Plain plain;
  const auto expectNotImplemented = [](auto call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const NotImplemented& e) {
      EXPECT_STREQ(e.what(), "base class method called");
    }
  };
  expectNotImplemented([&] { plain.getBehaviourType(); });
  expectNotImplemented([&] { plain.updateWithSpeed(1, 390, 844, 300, 20); });
  expectNotImplemented([&] { plain.resetWithWidth(390, 844, 300, 20); });
  expectNotImplemented([&] { plain.getRenderListWithWidth(390, 844, 300, 20); });
  // The shared computation is not one of the overridable operations.
  EXPECT_EQ(plain.getSpacerWidth(1080), 30);
}

TEST(WatermarkBehaviours, TickerRowListsCopiesUpToTheRightEdgeAndAtLeastTwo) {
  // Height 844 gives a spacer of 23, so copies of a 300-wide text stand 346 apart.
  const struct {
    float width;
    std::vector<float> xs;
  } cases[] = {
      {390, {0, 346}},
      {800, {0, 346, 692}},
      {692, {0, 346}},  // a copy at exactly the right edge is not listed
      {200, {0, 346}},  // a text wider than the canvas still gets two copies
  };
  // The scripted 0 puts the row at the top margin, a tenth of 844 cut to 84. At width 800 a fourth
  // copy would stand at 1038, so the list ends after three.
  for (const auto& c : cases) {
    ScriptedRandom random;
    random->numbers = {0};
    WatermarkTicker ticker(random);
    ticker.resetWithWidth(c.width, 844, 300, 0);
    const auto items = ticker.getRenderListWithWidth(c.width, 844, 300, 20);
    EXPECT_EQ(xsOf(items), c.xs) << "width " << c.width;
    for (const auto& item : items) EXPECT_EQ(item, (RenderItem{item.x, 84, 0}));
  }
}

// Copies are listed until the next x reaches the width, which cannot happen when adding the
// distance leaves x unchanged or makes it smaller. The list must then end after its two guaranteed
// copies instead of growing forever. At 2^33 neighbouring floats are 1024 apart, so adding 360 is
// rounded away, and the infinite width rules out stopping at the right edge.
TEST(WatermarkBehaviours, RowOfCopiesThatWouldNotMoveRightStopsAfterTwo) {
  const struct {
    const char* name;
    float offset;  // the ticker's scroll offset
    float width;
    float textWidth;
    std::vector<float> xs;
  } cases[] = {
      // Height 1080: two spacers of 30 make the distance textWidth + 60.
      {"distance zero", 0, 800, -60, {0, 0}},
      {"distance negative", 0, 800, -100, {0, -40}},
      {"distance lost to rounding", 8589934592.0f, std::numeric_limits<float>::infinity(), 300,
       {8589934592.0f, 8589934592.0f}},
  };
  for (const auto& c : cases) {
    ScriptedRandom random;
    random->numbers = {0};
    WatermarkTicker ticker(random);
    ticker.resetWithWidth(c.width, 1080, c.textWidth, 0);
    // A negative step moves the row right; a text width this large never restarts it.
    ticker.updateWithSpeed(-c.offset, c.width, 1080, 1e30f, 0);
    EXPECT_EQ(xsOf(ticker.getRenderListWithWidth(c.width, 1080, c.textWidth, 0)), c.xs)
        << c.name;
  }
}

// Both tickers share a source with a single number, which the first reset takes. The multiline
// reset and the restarts must therefore draw nothing, so a restart keeps its row. An offset of 300
// equals the text width and stays; the next step makes it 301, and x goes back to exactly 0 with
// no remainder carried over.
TEST(WatermarkBehaviours, TickersRestartOnlyOnceStrictlyBeyondTheTextWidth) {
  ScriptedRandom random;
  random->numbers = {0};
  WatermarkTicker ticker(random);
  ticker.resetWithWidth(390, 1080, 300, 0);
  WatermarkMultilineTicker multiline(random);
  multiline.resetWithWidth(390, 1080, 300, 0);

  const struct {
    float speed;
    float x;
  } steps[] = {{299, -299}, {1, -300}, {1, 0}, {4.5f, -4.5f}};
  for (const auto& step : steps) {
    ticker.updateWithSpeed(step.speed, 390, 1080, 300, 20);
    multiline.updateWithSpeed(step.speed, 390, 1080, 300, 20);
    EXPECT_EQ(ticker.getRenderListWithWidth(390, 1080, 300, 20).front().x, step.x);
    const auto items = multiline.getRenderListWithWidth(390, 1080, 300, 20);
    ASSERT_EQ(items.size(), 20u);
    // Copies stand 360 apart, so two fit in a row at each of these offsets and item 2 * row is the
    // first copy of its row.
    for (std::size_t row = 0; row < 10; ++row) {
      EXPECT_EQ(items[2 * row].x, step.x) << "row " << row;
    }
  }
}

// The row is the top margin plus the draw modulo the room left. At height 1080 the margin is 108
// and the room is 1080 - 216 = 864, less the text height. 0xFFFFFFFF % 864 is 831, which gives
// 939; a signed remainder would be -1 and give 107. A text height of 863 leaves exactly one row,
// and from 864 on the remainder has no valid divisor.
TEST(WatermarkBehaviours, RandomRowIsAWholeNumberBetweenTheMargins) {
  // Known draws: the remainder is taken on unsigned values.
  const struct {
    float height;
    float textHeight;
    std::uint32_t draw;
    float y;
  } cases[] = {
      {1080, 0, 0, 108},
      {1080, 0, 863, 971},
      {1080, 0, 864, 108},
      {1080, 0, 0xFFFFFFFFu, 939},
      {1080, 40, 823, 931},
      {1080, 40, 0xFFFFFFFFu, 891},
      {844, 36.5f, 637, 721},
      // No room for a row: the top edge is the margin.
      {1080, 863, 12345, 108},
      {1080, 864, 12345, 108},
      {1080, 900, 12345, 108},
      {0, 0, 12345, 0},
  };
  for (const auto& c : cases) {
    ScriptedRandom random;
    random->numbers = {7, c.draw};
    WatermarkTicker ticker(random);
    ticker.resetWithWidth(390, c.height, 300, c.textHeight);
    // Moves the row away from 0, so the x of 0 expected below shows that the second reset clears
    // the scroll offset as well as choosing a row.
    ticker.updateWithSpeed(10, 390, c.height, 300, c.textHeight);
    ticker.resetWithWidth(390, c.height, 300, c.textHeight);  // every reset draws anew
    const auto first = ticker.getRenderListWithWidth(390, c.height, 300, c.textHeight).front();
    EXPECT_EQ(first, (RenderItem{0, c.y, 0}))
        << "height " << c.height << " text " << c.textHeight << " draw " << c.draw;
  }
}

// One draw hits a given end of the range with odds of about 1 in 864, so 20000 draws miss it with
// a chance near 1e-10. The highest row is one below margin plus room: 108 + 864 - 1 = 971.
TEST(WatermarkBehaviours, RandomRowCoversItsWholeRangeOverManyDraws) {
  const struct {
    float textHeight;
    float lowest;
    float highest;
  } cases[] = {{0, 108, 971}, {40, 108, 931}};
  for (const auto& c : cases) {
    WatermarkTicker ticker;
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < 20000; ++i) {
      ticker.resetWithWidth(390, 1080, 300, c.textHeight);
      const float y = ticker.getRenderListWithWidth(390, 1080, 300, c.textHeight).front().y;
      ASSERT_EQ(y, std::floor(y));
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
    }
    EXPECT_EQ(lowest, c.lowest) << "text height " << c.textHeight;
    EXPECT_EQ(highest, c.highest) << "text height " << c.textHeight;
  }
}

TEST(WatermarkBehaviours, MultilineTickerLaysOutTenRowsOnceOnly) {
  WatermarkMultilineTicker multiline;
  // Before its first reset the multiline ticker has no rows, so its list is empty and not an
  // error.
  EXPECT_TRUE(multiline.getRenderListWithWidth(1, 1080, 300, 20).empty());
  multiline.resetWithWidth(1, 1080, 300, 20);
  multiline.updateWithSpeed(10, 1, 1080, 300, 20);
  multiline.resetWithWidth(500, 500, 10, 10);  // ignored: rows and offsets stay

  const auto items = multiline.getRenderListWithWidth(1, 1080, 300, 20);
  ASSERT_EQ(items.size(), 20u);
  for (std::size_t row = 0; row < 10; ++row) {
    // The ten rows split the height between the margins into nine equal gaps: 864 / 9 = 96, from
    // 108 down to 972. The text height of 20 is not taken off. Had the second reset counted, x
    // would be 0 again instead of -10.
    const float y = 108.0f + 96.0f * static_cast<float>(row);
    EXPECT_EQ(items[2 * row], (RenderItem{-10, y, 0})) << "row " << row;
    EXPECT_EQ(items[2 * row + 1], (RenderItem{350, y, 0})) << "row " << row;
  }
}

// The reset gets a text size of 0 but the list is asked for with a width of 300, so the spacing of
// the copies comes from the sizes given to the list call. Unlike the single ticker's row, the
// first row keeps its fraction: 84.4, not 84.
TEST(WatermarkBehaviours, MultilineTickerListsItsRowsTopToBottom) {
  WatermarkMultilineTicker multiline;
  multiline.resetWithWidth(800, 844, 0, 0);
  const auto items = multiline.getRenderListWithWidth(800, 844, 300, 20);
  ASSERT_EQ(items.size(), 30u);
  EXPECT_EQ(items.front().y, 84.4f);
  for (std::size_t row = 0; row < 10; ++row) {
    const auto* copies = &items[3 * row];
    EXPECT_EQ(xsOf({copies, copies + 3}), (std::vector<float>{0, 346, 692})) << "row " << row;
    EXPECT_EQ(copies[1].y, copies[0].y);
    EXPECT_EQ(copies[2].y, copies[0].y);
    if (row > 0) {
      EXPECT_GT(copies[0].y, items[3 * row - 1].y);
    }
  }
  // The last row stands at nine tenths of 844. The gap of about 75.02 has no exact float, hence
  // the tolerance.
  EXPECT_NEAR(items.back().y, 759.6f, 1e-3f);
}

// A start takes x and then the row from next(), and then the two directions from uniform(256). x
// is the draw modulo the whole canvas width, with no room kept for the text: 1000 % 390 = 220. A
// direction is k / 128 - 0.5, so 255 gives 1.4921875 and 64 stands still. At widths below one the
// x draw is still used up, since the row gets the 10 that follows it.
TEST(WatermarkBehaviours, DvdStartIsDrawnOnceFromTheRandomSource) {
  const struct {
    float width;
    std::uint32_t drawX;
    std::uint32_t kx, ky;
    float x, dx, dy;
  } cases[] = {
      {390, 1000, 0, 255, 220, -0.5f, 1.4921875f},
      {390.9f, 0xFFFFFFFFu, 128, 64, 255, 0.5f, 0},  // the width is truncated first
      {0.5f, 1000, 64, 0, 0, 0, -0.5f},             // under one unit wide: x is 0
      {0, 1000, 1, 2, 0, -0.4921875f, -0.484375f},
  };
  for (const auto& c : cases) {
    ScriptedRandom random;
    random->numbers = {c.drawX, 10};
    random->draws = {c.kx, c.ky};
    WatermarkDVD dvd(random);
    dvd.resetWithWidth(c.width, 1080, 300, 0);
    dvd.resetWithWidth(c.width, 1080, 300, 0);  // draws nothing and changes nothing
    EXPECT_EQ(random->bounds, (std::vector<std::uint32_t>{256, 256}));
    EXPECT_EQ(dvd.getRenderListWithWidth(c.width, 1080, 300, 0),
              (std::vector<RenderItem>{{c.x, 118, 0}}))
        << "width " << c.width;
    // One step of speed 1 far from every edge shows the direction.
    dvd.updateWithSpeed(1, 1e6f, 1e6f, 0, 0);
    EXPECT_EQ(dvd.getRenderListWithWidth(1e6f, 1e6f, 0, 0),
              (std::vector<RenderItem>{{c.x + c.dx, 118 + c.dy, 0}}))
        << "width " << c.width;
  }
}

// Undoing the formula must give a whole k from 0 to 255. This can be tested exactly because floats
// below 1024 hold multiples of 1/128 without rounding. A turn at an edge affects only later steps,
// so the first step shows the drawn direction even for a start close to the edge.
TEST(WatermarkBehaviours, DvdDirectionsAreStepsOfOneIn128FromMinusHalf) {
  bool sawNegative = false, sawPositive = false;
  for (int i = 0; i < 2000; ++i) {
    WatermarkDVD dvd;
    dvd.resetWithWidth(1000, 1000, 0, 0);
    const auto start = dvd.getRenderListWithWidth(1000, 1000, 0, 0).front();
    dvd.updateWithSpeed(1, 1000, 1000, 0, 0);
    const auto moved = dvd.getRenderListWithWidth(1000, 1000, 0, 0).front();
    for (const float d : {moved.x - start.x, moved.y - start.y}) {
      const float k = (d + 0.5f) * 128.0f;
      ASSERT_EQ(k, std::floor(k)) << d;
      ASSERT_GE(k, 0);
      ASSERT_LE(k, 255);
      sawNegative |= d < 0;
      sawPositive |= d > 0;
    }
  }
  EXPECT_TRUE(sawNegative);
  EXPECT_TRUE(sawPositive);
}

TEST(WatermarkBehaviours, DvdBouncesOnlyOffTheEdgeItHeadsFor) {
  // Each case starts at a known draw and takes steps of the given speeds; the
  // step after a test position shows whether the direction changed there.
  struct Point {
    float x, y;
  };
  const struct {
    const char* name;
    float width, height, textWidth, textHeight;
    std::uint32_t drawX, drawRow, kx, ky;
    std::vector<float> speeds;
    std::vector<Point> path;
  } cases[] = {
      {"right edge: 90 touches, 90.5 bounces", 390, 844, 300, 0, 0, 0, 128, 64,
       {180, 1, 1}, {{90, 84}, {90.5f, 84}, {90, 84}}},
      {"text wider than the canvas tests half of it", 390, 844, 500, 0, 0, 0, 128, 64,
       {280, 1, 1}, {{140, 84}, {140.5f, 84}, {140, 84}}},
      {"fractional text width is truncated", 390, 844, 300.7f, 0, 0, 0, 128, 64,
       {180, 1, 1}, {{90, 84}, {90.5f, 84}, {90, 84}}},
      {"left edge: 0 touches, -0.5 bounces", 390, 844, 300, 0, 1, 0, 0, 64,
       {2, 1, 1}, {{0, 84}, {-0.5f, 84}, {0, 84}}},
      {"heading right while still negative", 390, 844, 300, 0, 0, 0, 0, 64,
       {2, 1, 1, 1}, {{-1, 84}, {-0.5f, 84}, {0, 84}, {0.5f, 84}}},
      {"bottom edge: equality touches", 390, 844, 0, 36.5f, 0, 637, 64, 128,
       {173, 1, 1}, {{0, 807.5f}, {0, 808}, {0, 807.5f}}},
      {"top edge: 0 touches, -0.5 bounces", 390, 844, 0, 36.5f, 0, 0, 64, 0,
       {168, 1, 1}, {{0, 0}, {0, -0.5f}, {0, 0}}},
  };
  // An update moves first and then tests the edge, without pulling the position back. With a right
  // edge at 390 - 300 = 90, speed 180 at direction 0.5 lands on 90 and keeps going; the next step
  // reaches 90.5 and turns, and the third returns to 90. A start at -1 heading right must not turn
  // again at -0.5, or it would stay stuck outside. A k of 64 holds the other axis still.
  for (const auto& c : cases) {
    ScriptedRandom random;
    random->numbers = {c.drawX, c.drawRow};
    random->draws = {c.kx, c.ky};
    WatermarkDVD dvd(random);
    dvd.resetWithWidth(c.width, c.height, c.textWidth, c.textHeight);
    for (std::size_t i = 0; i < c.speeds.size(); ++i) {
      dvd.updateWithSpeed(c.speeds[i], c.width, c.height, c.textWidth, c.textHeight);
      const auto at = dvd.getRenderListWithWidth(c.width, c.height, c.textWidth, c.textHeight);
      // Stops before at[0] is read from an empty list.
      ASSERT_EQ(at.size(), 1u);
      EXPECT_EQ(at[0], (RenderItem{c.path[i].x, c.path[i].y, 0})) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace vantorix
