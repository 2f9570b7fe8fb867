#pragma once

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace vantorix::test {

// The real file system, except that the next write can be made to fail as a
// full disk does (ENOSPC) after it has taken a few bytes, or none. In force
// in `documents` for its lifetime.
class FaultyFileSystem : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::Documents& documents)
      : _documents(documents), _replaced(documents.installForTesting(this)) {}
  ~FaultyFileSystem() override { _documents.installForTesting(_replaced); }
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // The next operation that writes takes `bytes` bytes at most, then fails.
  void failNextWriteAfter(std::size_t bytes) {
    std::lock_guard lock(_mutex);
    _takenBeforeFailure = bytes;
  }

 protected:
  long writeSome(int fd, const char* data, std::size_t size) override {
    {
      std::lock_guard lock(_mutex);
      if (_takenBeforeFailure) {
        if (*_takenBeforeFailure == 0) {
          _takenBeforeFailure.reset();
          errno = ENOSPC;
          return -1;
        }
        const std::size_t take = size < *_takenBeforeFailure ? size : *_takenBeforeFailure;
        *_takenBeforeFailure -= take;
        return platform::FileSystem::writeSome(fd, data, take);
      }
    }
    return platform::FileSystem::writeSome(fd, data, size);
  }

 private:
  platform::Documents& _documents;
  platform::FileSystem* _replaced;
  std::mutex _mutex;
  std::optional<std::size_t> _takenBeforeFailure;
};

}  // namespace vantorix::test
