#include "platform/runtime/random_source.h"


#if __has_include(<sys/random.h>)
#include <sys/random.h>
#define VANTORIX_HAVE_GETRANDOM 1
#else
#include <openssl/rand.h>
#endif

#include <cerrno>
#include <cstddef>
#include <random>

namespace vantorix::platform {
namespace {

// The operating system's source. getrandom never blocks once the system's pool
// is initialised and is safe from any thread, so this object holds no state.
// Platforms without getrandom draw from OpenSSL, which the kit links anyway.
class SystemRandomSource final : public RandomSource {
 public:
  std::uint32_t next() override {
    std::uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
#ifdef VANTORIX_HAVE_GETRANDOM
    std::size_t filled = 0;
    while (filled < sizeof value) {
      ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
      if (got > 0) {
        filled += static_cast<std::size_t>(got);
      } else if (got < 0 && errno != EINTR) {
        // A kernel without getrandom: std::random_device reads the same pool
        // through the device file.
        return fallback();
      }
    }
#else
    if (RAND_bytes(bytes, sizeof value) != 1) return fallback();
#endif
    return value;
  }

 private:
  // Rare enough to open the device each time rather than share one.
  static std::uint32_t fallback() {
    std::random_device device;
    return static_cast<std::uint32_t>(device());
  }
};

}  // namespace

std::uint32_t RandomSource::uniform(std::uint32_t bound) {
  if (bound < 2) return 0;
  // 2^32 mod bound values at the bottom of the range would make the low
  // remainders more likely; drawing again past them leaves every remainder
  // with the same number of sources.
  const std::uint32_t lowest = static_cast<std::uint32_t>(-bound) % bound;
  for (;;) {
    const std::uint32_t r = next();
    if (r >= lowest) return r % bound;
  }
}

std::shared_ptr<RandomSource> RandomSource::system() { return std::make_shared<SystemRandomSource>(); }

}  // namespace vantorix::platform
