#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "platform/text/font.h"

namespace vantorix::platform {

// What a backend made to draw something (a texture, a mask), kept by key
// while it is drawn and let go once it has not been for a few frames, so that
// a text that keeps changing (the watermark's clock) does not pile up. The
// backend counts the frames and frees what it let go. Not thread-safe.
template <typename Key, typename Entry>
class FrameCache {
 public:
  // The entry for `key`, marked as drawn in `frame`; null when there is none.
  Entry* use(const Key& key, std::uint64_t frame) {
    auto found = _slots.find(key);
    if (found == _slots.end()) return nullptr;
    found->second.lastUsed = frame;
    return &found->second.entry;
  }
  // Keeps `entry` for `key`, drawn in `frame`.
  Entry& add(Key key, Entry entry, std::uint64_t frame) {
    return _slots.insert_or_assign(std::move(key), Slot{std::move(entry), frame}).first->second.entry;
  }
  // Lets go of every entry not drawn in `frame` or the `keepFrames` before
  // it, handing each to `release` first.
  template <typename Release>
  void evictUnused(std::uint64_t frame, std::uint64_t keepFrames, Release release) {
    for (auto it = _slots.begin(); it != _slots.end();) {
      if (it->second.lastUsed + keepFrames < frame) {
        release(it->second.entry);
        it = _slots.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Lets go of every entry, handing each to `release` first.
  template <typename Release>
  void clear(Release release) {
    for (auto& [key, slot] : _slots) release(slot.entry);
    _slots.clear();
  }
  std::size_t size() const { return _slots.size(); }

 private:
  struct Slot {
    Entry entry;
    std::uint64_t lastUsed = 0;
  };
  std::map<Key, Slot> _slots;
};

// A text as both backends rasterise it: the text, its size in pixels, its
// weight and whether its digits are monospaced.
using TextCacheKey = std::tuple<std::string, double, int, bool>;
inline TextCacheKey textCacheKey(const std::string& text, const Font& font, double pixelSize) {
  return {text, pixelSize, static_cast<int>(font.weight()), font.hasMonospacedDigits()};
}
template <typename Entry>
using TextCache = FrameCache<TextCacheKey, Entry>;

}  // namespace vantorix::platform
