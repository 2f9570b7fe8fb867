#include "touch_trails.h"

namespace vantorix::evt {
namespace {

/// Milliseconds from `from` to `to`. Record times are the low 32 bits of the
/// time since the recording start, so the difference is taken the same way
/// and stays right across their wrap after 24.8 days.
std::int32_t elapsed(std::int32_t from, std::int32_t to) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
}

bool isMarker(std::int32_t marker) { return marker >= 0 && marker < TouchTrails::markerCount; }

}  // namespace

bool TouchTrails::fullBurstSince(std::uint64_t index) const { return _haveFullBurst && _lastFullBurst >= index; }

bool TouchTrails::couldHaveComeRound(std::int32_t marker, std::uint64_t since) const {
  for (std::int32_t other = 0; other < markerCount; ++other) {
    if (other == marker) continue;
    const Marker& state = _markers[std::size_t(other)];
    if (!state.trailOpen && (!state.everChanged || state.lastChange < since)) return false;
  }
  return true;
}

TouchTrails::Step TouchTrails::next(const InputEvent& event) {
  const std::uint64_t index = _index++;
  // A full burst may have dropped records only if the file then pauses for
  // the rate limit's window: a record sooner than that shows that no limit
  // was at work there (a writer without one, or a longer one).
  if (_fullBurstPending) {
    _fullBurstPending = false;
    if (elapsed(_previousTime, event.time) >= burstWindowMs) {
      _haveFullBurst = true;
      _lastFullBurst = _fullBurstAt;
    }
  }
  Step step = Step::other;
  if (event.kind == InputEventKind::moved) {
    _counts.positions += 1;
    if (!isMarker(event.marker)) {
      _unmarkedOpen[event.marker] = true;
      step = Step::alone;
    } else {
      Marker& marker = _markers[std::size_t(event.marker)];
      if (!marker.trailOpen) {
        step = Step::starts;
      } else {
        const std::int32_t gap = elapsed(marker.lastTime, event.time);
        const bool joins = gap >= 0 && gap < burstWindowMs && !fullBurstSince(marker.lastRecord) &&
                           !couldHaveComeRound(event.marker, marker.lastRecord);
        step = joins ? Step::joins : Step::breaks;
      }
      if (step == Step::breaks) _counts.gaps += 1;
      if (step != Step::joins) {
        marker.lastChange = index;
        marker.everChanged = true;
      }
      marker.trailOpen = true;
      marker.lastRecord = index;
      marker.lastTime = event.time;
    }
  } else if (event.kind == InputEventKind::ended) {
    _counts.ends += 1;
    step = Step::ends;
    bool* open = nullptr;
    if (isMarker(event.marker)) {
      Marker& marker = _markers[std::size_t(event.marker)];
      open = &marker.trailOpen;
      marker.lastRecord = index;
      marker.lastTime = event.time;
      marker.lastChange = index;
      marker.everChanged = true;
    } else {
      open = &_unmarkedOpen[event.marker];
    }
    if (!*open) _counts.withoutPosition += 1;
    *open = false;
  }

  // Every record, of whatever kind, took its place in the rate limit's burst.
  const bool newBurst = !_haveRecord || elapsed(_previousTime, event.time) >= burstWindowMs;
  _burst = newBurst ? 1 : _burst + 1;  // the file's first record is taken to begin a burst
  _haveRecord = true;
  _previousTime = event.time;
  if (_burst >= recordsPerBurst) {
    _fullBurstPending = true;
    _fullBurstAt = index;
  }
  return step;
}

TouchTrails::Counts TouchTrails::counts() const {
  Counts counts = _counts;
  counts.touches = counts.ends + counts.gaps;
  for (const auto& marker : _markers) counts.touches += marker.trailOpen ? 1 : 0;
  for (const auto& [number, open] : _unmarkedOpen) counts.touches += open ? 1 : 0;
  return counts;
}

TouchTrails::Counts TouchTrails::count(const InputEventList& list) {
  TouchTrails trails;
  for (const auto& event : list.events) trails.next(event);
  return trails.counts();
}

}  // namespace vantorix::evt
