#include "summary_store.h"

namespace vantorix::service {

void SummaryStore::record(std::string_view playtestId, const RecordingSummary& summary) {
  // Three steps, the tag last: a summariser that finds the tag recorded takes
  // the file as summarised and the play-test's length as up to date, so the
  // tag must not show before the length does. A new row starts without one.
  {
    auto insert = _db.prepare(
        "INSERT INTO recording_summaries (playtest_id, stream, size, last_upload_at, event_count,"
        " duration_ms, right_kind, whole, first_finding, tag, summarised_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, '', ?10)"
        " ON CONFLICT (playtest_id, stream) DO UPDATE SET size = excluded.size,"
        " last_upload_at = excluded.last_upload_at, event_count = excluded.event_count,"
        " duration_ms = excluded.duration_ms, right_kind = excluded.right_kind,"
        " whole = excluded.whole, first_finding = excluded.first_finding,"
        " summarised_at = excluded.summarised_at");
    insert.bind(1, playtestId)
        .bind(2, summary.stream)
        .bind(3, static_cast<std::int64_t>(summary.size))
        .bind(5, static_cast<std::int64_t>(summary.eventCount))
        .bind(6, summary.durationMs)
        .bind(7, std::int64_t{summary.rightKind})
        .bind(8, std::int64_t{summary.whole})
        .bind(9, summary.firstFinding)
        .bind(10, summary.summarisedAt);
    if (summary.lastUploadAt) {
      insert.bind(4, *summary.lastUploadAt);
    } else {
      insert.bindNull(4);
    }
    insert.step();
  }
  _db.prepare(
         "UPDATE playtests SET length_ms = (SELECT COALESCE(MAX(duration_ms), 0)"
         " FROM recording_summaries WHERE playtest_id = ?1) WHERE id = ?1")
      .bind(1, playtestId)
      .step();
  _db.prepare("UPDATE recording_summaries SET tag = ?3 WHERE playtest_id = ?1 AND stream = ?2")
      .bind(1, playtestId)
      .bind(2, summary.stream)
      .bind(3, summary.tag)
      .step();
}

std::vector<RecordingSummary> SummaryStore::forPlaytest(std::string_view playtestId) {
  auto select = _db.prepare(
      "SELECT stream, size, last_upload_at, event_count, duration_ms, right_kind, whole,"
      " first_finding, tag, summarised_at FROM recording_summaries WHERE playtest_id = ?1"
      " ORDER BY stream");
  select.bind(1, playtestId);
  std::vector<RecordingSummary> summaries;
  while (select.step()) {
    RecordingSummary summary;
    summary.stream = select.text(0);
    summary.size = static_cast<std::uint64_t>(select.integer(1));
    if (!select.isNull(2)) summary.lastUploadAt = select.integer(2);
    summary.eventCount = static_cast<std::uint64_t>(select.integer(3));
    summary.durationMs = select.integer(4);
    summary.rightKind = select.integer(5) != 0;
    summary.whole = select.integer(6) != 0;
    summary.firstFinding = select.text(7);
    summary.tag = select.text(8);
    summary.summarisedAt = select.integer(9);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::string SummaryStore::tagOf(std::string_view playtestId, std::string_view stream) {
  auto select =
      _db.prepare("SELECT tag FROM recording_summaries WHERE playtest_id = ?1 AND stream = ?2");
  select.bind(1, playtestId).bind(2, stream);
  return select.step() ? select.text(0) : std::string();
}

}  // namespace vantorix::service
