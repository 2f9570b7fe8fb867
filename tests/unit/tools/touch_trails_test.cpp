#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "touch_trails.h"

namespace vantorix::evt {
namespace {

using Step = TouchTrails::Step;

InputEvent moved(std::int32_t time, std::int32_t marker) {
  return {.time = time, .kind = InputEventKind::moved, .marker = marker};
}
InputEvent ended(std::int32_t time, std::int32_t marker) {
  return {.time = time, .kind = InputEventKind::ended, .marker = marker};
}
InputEvent other(std::int32_t time) { return {.time = time, .kind = InputEventKind::other}; }

/// Markers 1 to 9 each down and moving, one record a second so that no burst
/// of the rate limit fills: every marker but 0 is in use by t = 9000.
std::vector<InputEvent> nineFingersDown() {
  std::vector<InputEvent> records;
  for (int marker = 1; marker <= 9; ++marker) records.push_back(moved(marker * 1000, marker));
  return records;
}

std::vector<InputEvent> join(std::vector<InputEvent> a, const std::vector<InputEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char* name(Step step) {
  switch (step) {
    case Step::starts: return "starts";
    case Step::joins: return "joins";
    case Step::breaks: return "breaks";
    case Step::alone: return "alone";
    case Step::ends: return "ends";
    case Step::other: break;
  }
  return "other";
}

TEST(TouchTrails, JoinsATrailOnlyWhereTheFileShowsNoTouchEndCanBeMissing) {
  struct Case {
    const char* why;
    std::vector<InputEvent> records;
    std::vector<Step> last;  // the steps of the last records
    std::uint64_t gaps;
  };
  const std::vector<Case> cases = {
      {"one finger moving", {moved(0, 0), moved(16, 0), moved(999, 0)}, {Step::starts, Step::joins, Step::joins}, 0},
      {"a second after the last record", {moved(0, 0), moved(1000, 0)}, {Step::starts, Step::breaks}, 1},
      {"the clock went back", {moved(500, 0), moved(400, 0)}, {Step::breaks}, 1},
      {"an end in between", {moved(0, 0), ended(10, 0), moved(20, 0)}, {Step::starts, Step::ends, Step::starts}, 0},
      {"two fingers side by side", {moved(0, 0), moved(5, 1), moved(16, 0), moved(21, 1)},
       {Step::starts, Step::starts, Step::joins, Step::joins}, 0},
      // Marker 0's fourth record fills the burst; the next record comes a
      // second later and the clock then steps back, so 0's records are only
      // 100 ms apart, but its end may have been dropped in the full burst.
      {"a full burst in between",
       {moved(0, 1), other(1), moved(2, 1), moved(3, 0), moved(4, 0), moved(1004, 2), moved(104, 0)},
       {Step::breaks}, 1},
      {"a burst of four in between", {moved(0, 1), other(1), moved(2, 0), moved(3, 0), moved(100, 0)},
       {Step::joins}, 0},
      // The rate limit counts from the last record it kept: records 999 ms
      // apart stay in one burst, so the fifth one filled it, and the file
      // pauses a second after it as the limit makes it.
      {"a burst whose records came 999 ms apart",
       {moved(0, 0), moved(999, 0), moved(1998, 0), moved(2997, 0), moved(3996, 1), moved(4996, 2), moved(3000, 0)},
       {Step::breaks}, 1},
      {"more than a burst, written without the limit",
       {moved(0, 1), moved(1, 1), moved(2, 1), moved(3, 0), moved(4, 1), moved(5, 1), moved(6, 0)}, {Step::joins}, 0},
      // Every other marker in use: marker 0 may have been given back (its end
      // dropped, or the touch cancelled) and taken again by a new finger.
      {"no other marker free", join(nineFingersDown(), {moved(10000, 0), moved(10016, 0)}),
       {Step::starts, Step::breaks}, 1},
      {"another marker free all along", join(nineFingersDown(), {ended(9500, 9), moved(10000, 0), moved(10016, 0)}),
       {Step::ends, Step::starts, Step::joins}, 0},
      {"the only free marker given back in between",
       join(nineFingersDown(), {moved(10000, 0), ended(10008, 9), moved(10016, 0)}),
       {Step::starts, Step::ends, Step::breaks}, 1},
      {"fingers without a marker", {moved(0, -1), moved(10, -1), moved(20, 12)}, {Step::alone, Step::alone, Step::alone},
       0},
      {"times across their wrap", {moved(2147483640, 0), moved(-2147483640, 0)}, {Step::starts, Step::joins}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TouchTrails trails;
    std::vector<std::string> steps;
    for (const auto& record : c.records) steps.push_back(name(trails.next(record)));
    std::vector<std::string> expected(steps.begin(), steps.end() - std::ptrdiff_t(c.last.size()));
    for (auto step : c.last) expected.push_back(name(step));
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(trails.counts().gaps, c.gaps);
  }
}

TEST(TouchTrails, CountsTouchesGapsAndTouchesWithoutAPosition) {
  struct Case {
    const char* why;
    std::vector<InputEvent> records;
    std::uint64_t positions, ends, gaps, withoutPosition, touches;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0, 0, 0, 0, 0},
      {"a tap", {ended(0, 0)}, 0, 1, 0, 1, 1},
      {"a drag", {moved(0, 0), moved(10, 0), ended(20, 0)}, 2, 1, 0, 0, 1},
      {"a drag and a tap on its marker", {moved(0, 0), ended(1, 0), ended(2, 0)}, 1, 2, 0, 1, 2},
      {"a drag still going", {moved(0, 0), moved(10, 0)}, 2, 0, 0, 0, 1},
      {"a drag with a gap", {moved(0, 0), moved(1500, 0), ended(1510, 0)}, 2, 1, 1, 0, 2},
      {"taps without a marker", {ended(0, -1), ended(1, -1)}, 0, 2, 0, 2, 2},
      {"a drag without a marker", {moved(0, -1), moved(1, -1), ended(2, -1)}, 2, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    InputEventList list{c.records, {}};
    const auto counts = TouchTrails::count(list);
    EXPECT_EQ(counts.positions, c.positions);
    EXPECT_EQ(counts.ends, c.ends);
    EXPECT_EQ(counts.gaps, c.gaps);
    EXPECT_EQ(counts.withoutPosition, c.withoutPosition);
    EXPECT_EQ(counts.touches, c.touches);
  }
}

}  // namespace
}  // namespace vantorix::evt
