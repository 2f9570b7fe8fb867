#include "recording_summary.h"

#include <algorithm>
#include <cstring>

#include "event_file_checker.h"

namespace vantorix::service {

RecordingSummary RecordingSummary::of(std::string_view stream, const std::string& bytes) {
  return of(
      stream,
      [&bytes](std::uint64_t offset, char* data, std::size_t length) -> std::size_t {
        if (offset >= bytes.size()) return 0;
        const std::size_t got = std::min<std::uint64_t>(length, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, got);
        return got;
      },
      bytes.size());
}

RecordingSummary RecordingSummary::of(std::string_view stream, const evt::ReadAt& readAt,
                                      std::uint64_t size) {
  RecordingSummary summary;
  summary.size = size;
  // Only the first finding is kept, so the walk keeps no more than that.
  const auto report = evt::EventCursor::check(readAt, size, 1);
  summary.stream = stream;
  summary.eventCount = report.eventCount;
  summary.durationMs = report.durationMs;
  summary.rightKind = (stream == "game" && report.kind == evt::EventFileKind::game) ||
                      (stream == "input" && report.kind == evt::EventFileKind::input);
  summary.whole = report.ok();
  if (!report.damages.empty()) {
    summary.firstFinding = "offset " + std::to_string(report.damages.front().offset) + ": " +
                           report.damages.front().message;
  }
  return summary;
}

}  // namespace vantorix::service
