#include "recording_summary.h"

#include <vector>

#include "event_file.h"
#include "event_file_checker.h"

namespace vantorix::service {

RecordingSummary RecordingSummary::of(std::string_view stream, const std::string& bytes) {
  return of(stream, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

RecordingSummary RecordingSummary::of(std::string_view stream, std::vector<std::uint8_t> bytes) {
  RecordingSummary summary;
  summary.size = bytes.size();
  const auto report = evt::EventFileChecker::check(evt::EventFile(std::move(bytes)));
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
