/*
 * Checks the default bounded draw of RandomSource against scripted numbers, then the system's
 * source by the spread of many draws. The first test also looks at the numbers left over, so it
 * pins how many draws uniform() makes as well as its result. The last part shows that a source
 * handed to one Platform stays with that one.
 */
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/runtime/random_source.h"

namespace vantorix::platform {
namespace {

// Only next() is scripted, so uniform() is the default draw.
class ScriptedNumbers : public RandomSource {
 public:
  explicit ScriptedNumbers(std::deque<std::uint32_t> numbers) : _numbers(std::move(numbers)) {}
  std::uint32_t next() override {
    if (_numbers.empty()) {
      ADD_FAILURE() << "ran out of numbers";
      return 0;
    }
    auto value = _numbers.front();
    _numbers.pop_front();
    return value;
  }
  std::size_t left() const { return _numbers.size(); }

 private:
  std::deque<std::uint32_t> _numbers;
};

// A number below 2^32 mod bound is drawn again, and the others are reduced by remainder. For
// 0x80000001 that limit is 0x7FFFFFFF, so 5 and 0x7FFFFFFE are rejected and 0x80000008 gives 7.
// Bounds 0 and 1 must not draw, because next() on an empty script fails the test.
TEST(RandomSource, BoundedDrawRejectsTheNumbersThatWouldBiasIt) {
  const struct {
    std::uint32_t bound;
    std::deque<std::uint32_t> numbers;
    std::uint32_t result;
  } cases[] = {
      {0, {}, 0},
      {1, {}, 0},
      {256, {0xFFFFFFFFu}, 255},       // 256 divides 2^32: nothing is rejected
      {3, {0, 5}, 2},                  // 2^32 mod 3 = 1, so 0 is drawn again
      {3, {1}, 1},
      {0x80000001u, {5, 0x7FFFFFFEu, 0x80000008u}, 0x80000008u % 0x80000001u},
      {0x80000001u, {0x7FFFFFFFu}, 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    ScriptedNumbers source(c.numbers);
    EXPECT_EQ(source.uniform(c.bound), c.result) << "bound " << c.bound;
    EXPECT_EQ(source.left(), 0u) << "bound " << c.bound;
  }
}

TEST(RandomSource, SystemSourceDrawsSpreadNumbersAndAPlatformCanBeHandedAnother) {
  Platform platform;
  auto system = platform.randomSource();
  std::set<std::uint32_t> numbers;
  std::set<std::uint32_t> below10;
  for (int i = 0; i < 1000; ++i) {
    numbers.insert(system->next());
    const auto r = system->uniform(10);
    ASSERT_LT(r, 10u);
    below10.insert(r);
  }
  // Repeats among 1000 draws of 32 bits are very rare, so 990 leaves ample slack.
  EXPECT_GT(numbers.size(), 990u);
  EXPECT_EQ(below10.size(), 10u);

  auto scripted = std::make_shared<ScriptedNumbers>(std::deque<std::uint32_t>{42});
  Platform handed({.random = scripted});
  EXPECT_EQ(handed.randomSource()->next(), 42u);
  EXPECT_NE(platform.randomSource(), scripted);
}

}  // namespace
}  // namespace vantorix::platform
