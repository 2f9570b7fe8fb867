/*
 * Checks an event file that is wholly in memory: the reader for its kind decodes it, and
 * summarise() boils the resulting list down to a CheckReport, which summary() turns into a line of
 * text.
 */
#include "event_file_checker.h"

#include <algorithm>
#include <utility>

#include "game_event_reader.h"
#include "input_event_reader.h"

namespace vantorix::evt {
namespace {

// The count, the time span and the damage of what a reader read.
template <typename List>
void summarise(CheckReport& report, List list) {
  report.eventCount = list.events.size();
  report.damages = std::move(list.damages);
  // The damages are stored before this return, so a file with no readable event still reports
  // them; its times stay unset and its duration 0.
  if (list.events.empty()) return;
  auto [low, high] = std::minmax_element(list.events.begin(), list.events.end(),
                                         [](const auto& a, const auto& b) { return a.time < b.time; });
  // Held in 64 bits before subtracting: input times from -2000000000 to 2000000000 span
  // 4000000000.
  const std::int64_t lo = low->time;
  const std::int64_t hi = high->time;
  report.earliestMs = lo;
  report.latestMs = hi;
  // Game times are any 64-bit integer; saturate rather than overflow.
  report.durationMs = lo < 0 && hi > INT64_MAX + lo ? INT64_MAX : hi - lo;
}

}  // namespace

CheckReport EventFileChecker::check(const EventFile& file) {
  CheckReport report;
  report.kind = file.kind();
  switch (file.kind()) {
    case EventFileKind::game:
      summarise(report, GameEventReader::read(file));
      break;
    case EventFileKind::input:
      summarise(report, InputEventReader::read(file));
      break;
    case EventFileKind::unknown:
      report.damages.push_back({0, file.headerProblem()});
      break;
  }
  return report;
}

std::string EventFileChecker::summary(const CheckReport& report) {
  std::string line = std::string(eventFileKindName(report.kind)) + " event file: " +
                     std::to_string(report.eventCount) + (report.eventCount == 1 ? " event, " : " events, ") +
                     std::to_string(report.durationMs) + " ms";
  if (report.ok()) return line + ", ok";
  // Damages that were only counted are included: 100 kept and 5 more give "damaged (105
  // problems)".
  const std::uint64_t problems = report.damages.size() + report.moreDamages;
  return line + ", damaged (" + std::to_string(problems) + (problems == 1 ? " problem)" : " problems)");
}

}  // namespace vantorix::evt
