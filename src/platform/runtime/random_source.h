#pragma once

#include <cstdint>
#include <memory>

namespace vantorix::platform {

// Where the kit's random numbers come from. A platform's reads the operating
// system's random source; tests put a scripted one so that they can draw
// known values. No seeding and no reproducibility are offered.
class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // A uniform 32-bit unsigned number.
  virtual std::uint32_t next() = 0;

  // A uniform number from 0 to bound - 1, without the bias of a plain modulo.
  // A bound below 2 gives 0. The default rejects the few values of next() that
  // would favour the low remainders.
  virtual std::uint32_t uniform(std::uint32_t bound);

  // The operating system's.
  static std::shared_ptr<RandomSource> system();
};

}  // namespace vantorix::platform
