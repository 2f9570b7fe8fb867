#include "recording_store.h"

#include <algorithm>
#include <cstring>

namespace vantorix::service {
namespace {

class WholeFileReader : public RecordingReader {
 public:
  explicit WholeFileReader(std::string bytes) : _bytes(std::move(bytes)) {}
  std::uint64_t size() const override { return _bytes.size(); }
  std::size_t read(std::uint64_t offset, char* data, std::size_t length) override {
    if (offset >= _bytes.size()) return 0;
    length = std::min<std::uint64_t>(length, _bytes.size() - offset);
    std::memcpy(data, _bytes.data() + offset, length);
    return length;
  }

 private:
  std::string _bytes;
};

}  // namespace

std::unique_ptr<RecordingReader> RecordingStore::open(std::string_view playtest,
                                                      std::string_view stream) const {
  auto bytes = read(playtest, stream);
  return bytes ? std::make_unique<WholeFileReader>(std::move(*bytes)) : nullptr;
}

}  // namespace vantorix::service
