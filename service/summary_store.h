#pragma once

#include <string_view>
#include <vector>

#include "database.h"
#include "recording_summary.h"

namespace vantorix::service {

// The index of received recordings: one summary per play-test and stream,
// and each play-test's length (its longest recording) kept beside it for sorting.
class SummaryStore {
 public:
  explicit SummaryStore(Database& db) : _db(db) {}

  // Replaces the stream's summary.
  void record(std::string_view playtestId, const RecordingSummary& summary);
  // The play-test's summaries, "game" before "input"; none before a first upload.
  std::vector<RecordingSummary> forPlaytest(std::string_view playtestId);
  // The tag of the stream's summary; empty when there is none.
  std::string tagOf(std::string_view playtestId, std::string_view stream);

 private:
  Database& _db;
};

}  // namespace vantorix::service
