#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "input_event_reader.h"

namespace vantorix::evt {

/// Where a finger's trail may be drawn and where the file cannot tell, for
/// every picture of the touches (the heatmap here, the review page's replay).
///
/// An input event file has no record for a finger going down, and a touch
/// ended record can be lost: the kit's input rate limit keeps five records a
/// burst for all fingers and both kinds, so a finger can lift while its end
/// is dropped, and a cancelled touch gives its marker back without any end.
/// The marker then serves a new touch, and joining its next position to the
/// last one would draw a line the player never drew. So a marker's touch
/// moved record continues its trail only when the file shows that no touch
/// end can be missing in between:
///
///   - it comes less than a second after the marker's last record (a later
///     one, or a clock that went back, may be a new touch: the rate limit
///     refuses records for a second after its fifth one, and a finger that
///     rests records nothing either);
///   - no burst of the rate limit filled up between the two records (a full
///     burst may have dropped anything up to the next record, which comes a
///     second or more later; this matters where the clock went back in
///     between, as otherwise the first rule holds already);
///   - the marker cannot have been given back and taken again in between:
///     markers are handed out from the front of a queue and given back at
///     its end, so while some other marker stayed free all the while the
///     marker cannot have come round again.
///
/// Each place where the rule stops a trail is a gap where a touch end may be
/// missing: an upper bound of the ends lost, as a finger that only rested
/// for a second lost nothing. Records of fingers without a marker (marker
/// -1, or any number outside the ten markers) carry one number for every such
/// finger at once and cannot be told apart, so they are never joined.
///
/// Records are fed in file order; each answer is final, so the rule also
/// serves a reader that streams the file.
class TouchTrails {
 public:
  static constexpr std::int32_t markerCount = 10;
  /// The rate limit's window: a new burst begins a second after the last
  /// record it kept.
  static constexpr std::int64_t burstWindowMs = 1000;
  static constexpr int recordsPerBurst = 5;

  enum class Step {
    starts,  ///< a touch moved record that begins a trail (the marker's first, or after its end)
    joins,   ///< a touch moved record that continues its marker's trail: draw the line
    breaks,  ///< a touch moved record after a gap where a touch end may be missing: begin anew
    alone,   ///< a touch moved record of a finger without a marker: a position, joined to nothing
    ends,    ///< a touch ended record
    other,   ///< any other record
  };

  struct Counts {
    std::uint64_t positions = 0;        ///< touch moved records
    std::uint64_t ends = 0;             ///< touch ended records
    std::uint64_t gaps = 0;             ///< gaps where a touch end may be missing (an upper bound)
    std::uint64_t withoutPosition = 0;  ///< touches that ended with no position since the finger went down
    /// Touches: every end, every gap and every trail still open. Where a gap
    /// was only a finger at rest this counts one touch too many, so it is an
    /// upper bound as the gaps are.
    std::uint64_t touches = 0;
  };

  Step next(const InputEvent& event);
  /// The counts of the records fed so far.
  Counts counts() const;

  /// The counts of a whole list.
  static Counts count(const InputEventList& list);

 private:
  struct Marker {
    bool trailOpen = false;           // a position since the marker's last end or gap
    std::uint64_t lastRecord = 0;     // index of the marker's last record
    std::int32_t lastTime = 0;
    std::uint64_t lastChange = 0;     // index where it was last taken or given back
    bool everChanged = false;
  };

  bool fullBurstSince(std::uint64_t index) const;
  bool couldHaveComeRound(std::int32_t marker, std::uint64_t since) const;

  std::array<Marker, markerCount> _markers{};
  /// Fingers without a marker: a position since their last end, per number.
  std::map<std::int32_t, bool> _unmarkedOpen;
  std::uint64_t _index = 0;  // index of the next record
  bool _haveRecord = false;
  std::int32_t _previousTime = 0;
  int _burst = 0;  // records kept in the rate limit's current burst, as far as the file shows
  bool _fullBurstPending = false;  // the last record filled a burst: was the window kept?
  std::uint64_t _fullBurstAt = 0;
  bool _haveFullBurst = false;
  std::uint64_t _lastFullBurst = 0;  // index of the last record that filled a burst and was followed by its window
  Counts _counts;
};

}  // namespace vantorix::evt
