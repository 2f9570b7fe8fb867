#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/random_source.h"

namespace vantorix {

// A random source that hands out the numbers a test gives it, in order, and
// remembers the bounds it was asked for. Running dry is a test failure.
class ScriptedRandomSource : public platform::RandomSource {
 public:
  std::deque<std::uint32_t> numbers;  // for next()
  std::deque<std::uint32_t> draws;    // for uniform(), returned as given
  std::vector<std::uint32_t> bounds;  // every bound uniform() was asked for

  std::uint32_t next() override {
    if (numbers.empty()) {
      ADD_FAILURE() << "next() called with no scripted number left";
      return 0;
    }
    auto value = numbers.front();
    numbers.pop_front();
    return value;
  }

  std::uint32_t uniform(std::uint32_t bound) override {
    bounds.push_back(bound);
    if (draws.empty()) {
      ADD_FAILURE() << "uniform(" << bound << ") called with no scripted draw left";
      return 0;
    }
    auto value = draws.front();
    draws.pop_front();
    return value;
  }

};

// A fresh scripted source, handed to the watermark or behaviour under test
// in place of the operating system's: each test has its own script, and the
// process's source is never touched.
class ScriptedRandom {
 public:
  ScriptedRandomSource* operator->() const { return _source.get(); }
  operator std::shared_ptr<platform::RandomSource>() const { return _source; }

 private:
  std::shared_ptr<ScriptedRandomSource> _source = std::make_shared<ScriptedRandomSource>();
};

}  // namespace vantorix
