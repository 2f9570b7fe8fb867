/*
 * Builds the review pages as HTML strings from data the caller has already gathered; nothing here
 * opens a recording or keeps state between calls. The list page is drawn from index summaries
 * alone, while a play-test's page is drawn from full check reports and one page of timeline
 * events. That second page is one document in two strings, so playtestTop() has to be sent before
 * playtestRest(). Small helpers each return a finished fragment, and the public methods join these
 * in page order. Raw text is escaped where it enters a fragment, and finished fragments are then
 * joined unchanged, because escaping them again would show entities to the reader.
 */
#include "review_pages.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <map>

namespace vantorix::service {
namespace {

constexpr const char* kBase = "/review/";

// Takes the raw title and escapes it itself, so callers must not escape it first. It leaves the
// body element open; kFoot closes it.
std::string head(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         ReviewPages::escape(title) +
         "</title>\n"
         "<link rel=\"stylesheet\" href=\"/review/static/review.css\">\n"
         "<script src=\"/review/static/review.js\" defer></script>\n"
         "</head>\n<body>\n";
}

constexpr const char* kFoot = "</body>\n</html>\n";

// The result is already escaped and goes straight into an href or data-src; callers only append
// fixed suffixes, a stream name or a numeric query.
std::string playtestPath(std::string_view id) {
  return std::string(kBase) + "playtests/" + ReviewPages::escape(id);
}

const char* streamTitle(std::string_view stream) {
  return stream == "game" ? "Game events" : "Touches";
}

std::string lastUpload(const ReviewedFile& file) {
  return file.lastUploadAt ? ReviewPages::formatUnixTime(*file.lastUploadAt) : "unknown";
}

// Why a sound file of the wrong kind is no use in its stream; nothing when it is of the stream's kind.
std::optional<std::string> wrongKind(const ReviewedFile& file) {
  // An unknown kind gives nothing here, so an empty result does not mean that the file is sound;
  // status() asks report->ok() as well.
  if (!file.report || file.report->kind == evt::EventFileKind::unknown) return std::nullopt;
  const auto expected = file.stream == "game" ? evt::EventFileKind::game : evt::EventFileKind::input;
  if (file.report->kind == expected) return std::nullopt;
  return std::string("holds ") + (file.report->kind == evt::EventFileKind::game ? "a game" : "an input") +
         " event file, not " + (expected == evt::EventFileKind::game ? "a game" : "an input") + " event file";
}

// "whole", "damaged", "unreadable" or "not received", the word the list and the files table show.
std::string status(const ReviewedFile& file) {
  // The order matters: a file that never arrived has no report either, so testing the report first
  // would call it unreadable.
  if (!file.received) return "not received";
  if (!file.report) return "unreadable";
  return file.report->ok() && !wrongKind(file) ? "whole" : "damaged";
}

// The events' span over every received file, in milliseconds since the recording start.
std::optional<std::pair<std::int64_t, std::int64_t>> span(const ReviewedPlaytest& reviewed) {
  std::optional<std::pair<std::int64_t, std::int64_t>> found;
  for (const auto& file : reviewed.files) {
    // A file of the wrong kind is left out so that its times cannot stretch the session. Reading
    // latestMs relies on a report having either both times or neither.
    if (!file.report || !file.report->earliestMs || wrongKind(file)) continue;
    const auto [from, to] = std::pair{*file.report->earliestMs, *file.report->latestMs};
    // Widens the range to cover both files: a game file from 0 to 5000 and an input file from -200
    // to 4000 give -200 to 5000.
    found = found ? std::pair{std::min(found->first, from), std::max(found->second, to)} : std::pair{from, to};
  }
  return found;
}

// A play-test's length is its longest recording's span, kept in the index.
std::string lengthCell(const ListedPlaytest& listed) {
  // The event count, not the length, decides whether there is anything to show, because a
  // recording with a single event has a length of zero and still is not empty. Without events
  // data-ms stays empty rather than 0.
  const bool events = std::any_of(listed.files.begin(), listed.files.end(),
                                  [](const RecordingSummary& file) { return file.eventCount > 0; });
  return "<td class=\"length\" data-ms=\"" +
         (events ? std::to_string(listed.playtest.lengthMs) : std::string()) + "\">" +
         (events ? ReviewPages::formatLength(listed.playtest.lengthMs) : "no events") + "</td>";
}

// "whole", "damaged", "wrong kind" or "not received", from the file's summary.
std::string summaryStatus(const RecordingSummary* summary) {
  if (!summary) return "not received";
  // Damage is reported before a wrong kind, so a file with both faults shows as damaged.
  if (!summary->whole) return "damaged";
  return summary->rightKind ? "whole" : "wrong kind";
}

// "12 s", "5 min", "3 h", "2 d": how long ago the summary was made.
std::string age(std::int64_t seconds) {
  // A summary stamped later than the caller's clock reading counts as just made.
  if (seconds < 0) seconds = 0;
  // Each unit runs to twice the size of the next one or further, so a rounded-down age never reads
  // as 1 of a larger unit: 119 gives "119 s", 120 gives "2 min", 7199 gives "119 min" and 7200
  // gives "2 h".
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  if (seconds < 172800) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " d";
}

std::string fileCell(std::string_view stream, const RecordingSummary* summary, std::int64_t now) {
  std::string state = summaryStatus(summary);
  std::string cell = "<td class=\"file\" data-stream=\"" + ReviewPages::escape(stream) +
                     "\" data-status=\"" + state + "\"";
  // A missing file's cell ends here without data-size or data-events, so whatever reads those
  // attributes has to allow for their absence.
  if (!summary) return cell + "><span class=\"status missing\">not received</span></td>";
  const std::string last = summary->lastUploadAt
                               ? ReviewPages::formatUnixTime(*summary->lastUploadAt)
                               : std::string("unknown");
  cell += " data-size=\"" + std::to_string(summary->size) + "\" data-events=\"" +
          std::to_string(summary->eventCount) + "\">";
  // The class has only two values for a received file: "wrong kind" takes the damaged style, while
  // the visible word and data-status keep the exact state.
  cell += ReviewPages::formatSize(summary->size) + ", " + std::to_string(summary->eventCount) +
          (summary->eventCount == 1 ? " event" : " events") + " <span class=\"status " +
          (state == "whole" ? "whole" : "damaged") + "\"";
  if (!summary->firstFinding.empty()) {
    cell += " title=\"" + ReviewPages::escape(summary->firstFinding) + "\"";
  }
  // data-age carries the plain difference in seconds, which can be negative; only the visible text
  // is held at zero by age().
  cell += ">" + state + "</span> <span class=\"upload\">last upload " + last +
          ", <span class=\"age\" data-age=\"" + std::to_string(now - summary->summarisedAt) +
          "\">checked " + age(now - summary->summarisedAt) + " ago</span></span></td>";
  return cell;
}

// A query value as an address carries it.
std::string queryValue(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because isalnum() needs a value in that range and a negative
  // one would index outside the hex table. UTF-8 text is encoded byte by byte, so the two bytes C3
  // A9 become "%C3%A9", and a space becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// The list's address for another page, keeping the search and the order.
std::string listPath(const ListView& view, std::int64_t page) {
  // The page comes from the argument, not from view.page, since the link leads to a neighbour.
  // Page 2 of a search for "a b" by length has the query page=2, player=a%20b, sort=length.
  std::string path = std::string(kBase) + "?page=" + std::to_string(page);
  if (!view.player.empty()) path += "&player=" + queryValue(view.player);
  if (view.byLength) path += "&sort=length";
  // Two encodings apply in this order: percent-encoding keeps a typed ampersand from starting a
  // new parameter, then HTML escaping makes the separators fit for an attribute. The result is
  // ready for an href.
  return ReviewPages::escape(path);
}

// The form sends only the search and the order, never a page number, so a new search starts again
// at page 1.
std::string listControls(const ListView& view) {
  return "<form id=\"search\" method=\"get\" action=\"/review/\"><label for=\"player-search\">"
         "Player</label> <input id=\"player-search\" name=\"player\" maxlength=\"128\" value=\"" +
         ReviewPages::escape(view.player) +
         "\"> <label for=\"sort\">Order</label> <select id=\"sort\" name=\"sort\">"
         "<option value=\"created\"" + (view.byLength ? "" : " selected") +
         ">newest first</option><option value=\"length\"" + (view.byLength ? " selected" : "") +
         ">longest first</option></select> <button type=\"submit\">Show</button></form>\n";
}

// Relies on the caller for hasNext, which handleList() finds by asking for one row more than a
// page holds.
std::string pager(const ListView& view) {
  std::string html = "<nav id=\"pages\">";
  if (view.page > 1) {
    html += "<a rel=\"prev\" href=\"" + listPath(view, view.page - 1) + "\">Newer page</a> ";
  }
  html += "<span id=\"page\">page " + std::to_string(view.page) + "</span>";
  if (view.hasNext) {
    html += " <a rel=\"next\" href=\"" + listPath(view, view.page + 1) + "\">Older page</a>";
  }
  return html + "</nav>\n";
}

std::string filesTable(const ReviewedPlaytest& reviewed) {
  std::string html =
      "<table id=\"files\">\n<thead><tr><th>File</th><th>Size</th><th>Last upload</th>"
      "<th>State</th><th>Downloads</th></tr></thead>\n<tbody>\n";
  const std::string base = playtestPath(reviewed.playtest.id);
  for (const auto& file : reviewed.files) {
    std::string stream = ReviewPages::escape(file.stream);
    html += "<tr data-stream=\"" + stream + "\"><th scope=\"row\">" + streamTitle(file.stream) +
            "</th>";
    // The one cell spans the four columns after the row heading; there is no size, time, state or
    // download to give.
    if (!file.received) {
      html += "<td colspan=\"4\"><span class=\"status missing\">not received</span></td></tr>\n";
      continue;
    }
    // Anything but "whole" takes the damaged style, "unreadable" included. The download links are
    // offered in every state, so an operator can still fetch the stored bytes of a damaged file.
    std::string state = status(file);
    // The cell shows a rounded size and its title keeps the exact byte count.
    html += "<td title=\"" + std::to_string(file.size) + " bytes\">" + ReviewPages::formatSize(file.size) +
            "</td><td>" + lastUpload(file) +
            "</td><td><span class=\"status " + (state == "whole" ? "whole" : "damaged") + "\">" +
            state + "</span></td><td>" + "<a download href=\"" + base + "/" + stream +
            ".evt\">original</a> " + "<a download href=\"" + base + "/" + stream +
            ".csv\">CSV</a></td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// The checker's summary and each problem with its offset, as `vantorix-evt check` reports them.
std::string damageReport(const ReviewedPlaytest& reviewed) {
  std::string html = "<div id=\"damage-report\">\n";
  for (const auto& file : reviewed.files) {
    std::string stream = ReviewPages::escape(file.stream);
    html += "<pre class=\"check\" data-stream=\"" + stream + "\">";
    if (!file.received) {
      html += stream + ": not received";
    } else if (!file.report) {
      html += stream + ": cannot be read";
    } else {
      // Each problem ends with a line break and the summary comes last without one, so a file with
      // no problems still gets its summary line.
      for (const auto& damage : file.report->damages) {
        html += stream + ": offset " + std::to_string(damage.offset) + ": " +
                ReviewPages::escape(damage.message) + "\n";
      }
      // The reason is put together from fixed words only, so it needs no escaping, unlike the
      // checker's messages around it.
      if (const auto reason = wrongKind(file)) html += stream + ": " + *reason + "\n";
      html += stream + ": " + ReviewPages::escape(evt::EventFileChecker::summary(*file.report));
    }
    html += "</pre>\n";
  }
  return html + "</div>\n";
}

// What an operator looks for first: how long, from when to when, how much.
// The clock times count from the play-test's creation, which is when its
// recording started, to the second.
std::string facts(const ReviewedPlaytest& reviewed) {
  // Without a usable time in either file the data attributes are left out altogether, so the
  // page's script must not count on them.
  const auto times = span(reviewed);
  // The span also gives the page's script the whole session's range, beyond
  // the events of one timeline page.
  std::string html = times ? "<dl id=\"facts\" data-from-ms=\"" + std::to_string(times->first) +
                                 "\" data-to-ms=\"" + std::to_string(times->second) + "\">"
                           : std::string("<dl id=\"facts\">");
  // The value goes in unescaped, so it must be a formatted number, a formatted time or fixed text,
  // never anything taken from a file or a player.
  auto fact = [&html](const char* id, const char* term, const std::string& value) {
    html += "<div><dt>" + std::string(term) + "</dt><dd id=\"" + id + "\">" + value + "</dd></div>";
  };
  if (times) {
    const std::int64_t created = reviewed.playtest.createdAt;
    auto clock = [created](std::int64_t ms) {
      // Rounds down for times before the start as well. Plain division would turn -250 into 0;
      // here (250 + 999) / 1000 is 1, so the clock shows one second before creation. Exactly -1000
      // also gives one second, and 1500 gives one second after.
      return ReviewPages::formatUnixTime(created + (ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)));
    };
    fact("length", "Length", ReviewPages::formatLength(times->second - times->first));
    fact("starts", "Starts", clock(times->first));
    fact("ends", "Ends", clock(times->second));
  } else {
    fact("length", "Length", "no events received");
  }
  for (const auto& file : reviewed.files) {
    // A file that is unreadable or of the wrong kind gets no count at all, rather than a zero that
    // would look like a finding.
    if (!file.report || wrongKind(file)) continue;
    const auto count = file.report->eventCount;
    if (file.stream == "game") {
      fact("game-event-count", "Game events", std::to_string(count));
    } else {
      fact("touch-record-count", "Touch records", std::to_string(count));
    }
  }
  return html + "</dl>\n";
}

// The page's links to the pages before and after it, by ?from=.
std::string timelinePager(const std::string& base, const TimelinePage& page) {
  // The index just past the page's last event. The sum cannot wrap even for a huge ?from=, because
  // a page past the end holds no events and adds nothing.
  const std::uint64_t last = std::min(page.total, page.from + page.events.size());
  std::string html = "<p class=\"pager\" id=\"timeline-pager\" data-from=\"" +
                     std::to_string(page.from) + "\" data-total=\"" + std::to_string(page.total) +
                     "\">";
  if (page.from > 0) {
    // The values are unsigned, so the start is held at 0 instead of wrapping: with 500 events on a
    // page, 1200 leads back to 700 and 300 leads back to 0.
    const std::uint64_t earlier = page.from > page.size ? page.from - page.size : 0;
    html += "<a rel=\"prev\" href=\"" + base + "?from=" + std::to_string(earlier) +
            "\">earlier events</a> ";
  }
  // Indexes count from 0 and the text counts from 1: from 500 with 500 events reads "events 501 to
  // 1000".
  html += "events " + std::to_string(page.events.empty() ? page.from : page.from + 1) + " to " +
          std::to_string(last) + " of " + std::to_string(page.total);
  // As an index, last is the first event not yet shown, so the next page starts there without a
  // gap or a repeat.
  if (last < page.total) {
    html += " <a rel=\"next\" href=\"" + base + "?from=" + std::to_string(last) +
            "\">later events</a>";
  }
  return html + "</p>\n";
}

std::string timeline(const std::string& base, const TimelinePage& page) {
  std::string marks;
  // Comma-separated times taken from the whole file, not just from this page's events.
  for (const auto time : page.marks) marks += (marks.empty() ? "" : ",") + std::to_string(time);
  std::string html =
      "<p class=\"controls\"><label for=\"name-filter\">Name</label> "
      "<select id=\"name-filter\"><option value=\"\">all names (" +
      std::to_string(page.total) + ")</option>";
  // The counts cover the whole file. Names past kMaxNames have no option, so the counts can add up
  // to less than the total shown under "all names".
  for (const auto& [name, count] : page.names) {
    html += "<option value=\"" + ReviewPages::escape(name) + "\">" + ReviewPages::escape(name) +
            " (" + std::to_string(count) + ")</option>";
  }
  html += "</select> <output id=\"timeline-count\"></output></p>\n" + timelinePager(base, page) +
          "<table id=\"timeline\" data-event-marks=\"" + marks + "\">\n"
          "<thead><tr><th>Time</th><th>Name</th><th>Text</th></tr></thead>\n<tbody>\n";
  for (const auto& event : page.events) {
    std::string name = ReviewPages::escape(event.name);
    // The row's data-name and the filter's option value are escaped the same way, so both decode
    // to the same name and can be compared.
    html += "<tr data-name=\"" + name + "\"><td class=\"time\" data-ms=\"" +
            std::to_string(event.time) + "\">" + ReviewPages::formatOffset(event.time) +
            "</td><td class=\"name\">" + name + "</td><td class=\"text\">" +
            ReviewPages::escape(event.text) + "</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n" + timelinePager(base, page);
}

}  // namespace

std::string ReviewPages::escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Goes over the input once and never looks at its own output, so the ampersands it adds stay as
  // they are. A second call on the result would escape them again, so each text must pass through
  // exactly once.
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string ReviewPages::formatUnixTime(std::int64_t seconds) {
  time_t time = static_cast<time_t>(seconds);
  struct tm parts {};
  char text[64];
  // gmtime_r() fails when the year does not fit its field, and strftime() returns 0 when the text
  // does not fit the buffer; both cases fall back to the bare number of seconds.
  if (!gmtime_r(&time, &parts) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

std::string ReviewPages::formatOffset(std::int64_t milliseconds) {
  // Split before taking the magnitude, so the most negative time does not overflow.
  std::int64_t whole = milliseconds / 1000;
  // The remainder has the sign of the dividend, so -250 gives -250 here and 250 as the magnitude.
  // It lies within 0 to 999, which gives one to three digits.
  std::int64_t fraction = std::llabs(milliseconds % 1000);
  std::string digits = std::to_string(fraction);
  // The sign comes from the full value because the whole seconds can lose it: -250 / 1000 is 0.
  // The minus of a whole part such as -1 is then removed below, so that it does not appear twice.
  std::string sign = milliseconds < 0 ? "-" : "+";
  std::string wholeText = std::to_string(whole);
  if (wholeText.front() == '-') wholeText.erase(0, 1);
  // Pads the fraction on the left to three digits: 1005 becomes "+1.005 s", where the bare
  // remainder would read as half a second. Zero gives "+0.000 s".
  return sign + wholeText + "." + std::string(3 - digits.size(), '0') + digits + " s";
}

std::string ReviewPages::formatSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB with a growing number instead of running
  // off the table.
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    unit += 1;
  }
  char text[32];
  // One decimal below 10 and none from there on: 1434 bytes are 1.4 KiB, and 12582912 bytes pass
  // through 12288 KiB to "12 MiB".
  std::snprintf(text, sizeof text, value < 10.0 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string ReviewPages::formatLength(std::int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  if (milliseconds < 60000) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(milliseconds) / 1000.0);
    return text;
  }
  const std::int64_t seconds = milliseconds / 1000;
  // 725000 ms are 725 s, which gives "12 min 5 s". From an hour on the seconds are dropped, not
  // rounded: 7384 s gives "2 h 3 min".
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

std::string ReviewPages::list(const std::vector<ListedPlaytest>& playtests, const ListView& view) {
  std::string html = head("Play-tests") + "<header><h1>Play-tests</h1></header>\n<main>\n" +
                     listControls(view);
  if (playtests.empty()) {
    // "Yet" is used only for an unsearched first page; an empty search or a page past the end says
    // "here", since play-tests may exist elsewhere. The pager still follows, so a reader past the
    // end can go back.
    const char* none = view.player.empty() && view.page == 1 ? "No play-tests yet."
                                                              : "No play-tests here.";
    return html + "<p id=\"no-playtests\">" + none + "</p>\n" + pager(view) + "</main>\n" + kFoot;
  }
  html +=
      "<table id=\"playtests\">\n<thead><tr><th>Play-test</th><th>Player</th><th>Created</th>"
      "<th>Length</th><th>Game events</th><th>Touches</th></tr></thead>\n<tbody>\n";
  for (const auto& listed : playtests) {
    const auto& playtest = listed.playtest;
    html += "<tr data-playtest=\"" + escape(playtest.id) + "\"><td><a href=\"" +
            playtestPath(playtest.id) + "\">" + escape(playtest.id) +
            "</a></td><td class=\"player\">" + escape(listed.playerName) +
            "</td><td class=\"created\" data-created=\"" + std::to_string(playtest.createdAt) + "\">" +
            formatUnixTime(playtest.createdAt) + "</td>" + lengthCell(listed);
    // This fixed order has to match the last two column headings; the index may hold the files in
    // any order, and a stream without a summary still gets its cell.
    for (const char* stream : {"game", "input"}) {
      const RecordingSummary* summary = nullptr;
      for (const auto& file : listed.files) {
        if (file.stream == stream) summary = &file;
      }
      html += fileCell(stream, summary, view.now);
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n" + pager(view) + "</main>\n" + kFoot;
}

// Ends with the header element still open, because playtestRest() puts the facts into it and then
// closes it. Only the record of the play-test is needed, so this part can go out before the files
// are walked.
std::string ReviewPages::playtestTop(const ReviewPlaytest& playtest) {
  return head("Play-test " + playtest.id) +
         "<header><p><a href=\"/review/\">All play-tests</a></p><h1>Play-test <span "
         "id=\"playtest-id\">" +
         escape(playtest.id) + "</span></h1>\n<p>Player <span id=\"player\">" +
         escape(playtest.playerName) + "</span>, created " + formatUnixTime(playtest.createdAt) +
         "</p>\n";
}

std::string ReviewPages::playtestRest(const ReviewedPlaytest& reviewed, const TimelinePage& page,
                                      std::optional<std::uint64_t> touchesWithoutPosition) {
  const auto& playtest = reviewed.playtest;
  std::string html = facts(reviewed) + "</header>\n<main>\n";
  html += "<section id=\"files-section\"><h2>Files</h2>\n" + filesTable(reviewed) + "</section>\n";
  html += "<section id=\"damage-section\"><h2>Damage report</h2>\n" + damageReport(reviewed) +
          "</section>\n";
  html += "<section id=\"touches-section\"><h2>Touches</h2>\n";
  // Tests whether there is a count, not whether it is above zero: a count of 0 still draws the
  // canvas and says "0 touches", while no count means that no input events could be walked.
  if (touchesWithoutPosition) {
    html +=
        "<canvas id=\"touches\" width=\"390\" height=\"844\" data-src=\"" +
        playtestPath(playtest.id) +
        "/touches.json\">The touch trails need a browser that draws on a canvas.</canvas>\n"
        "<p class=\"controls\"><button type=\"button\" id=\"replay-play\">Play</button> "
        "<input type=\"range\" id=\"replay\" min=\"0\" max=\"0\" value=\"0\" "
        "aria-label=\"Time since the recording start\"> <output id=\"replay-time\"></output></p>\n"
        "<p id=\"no-position\" data-count=\"" +
        std::to_string(*touchesWithoutPosition) + "\">" + std::to_string(*touchesWithoutPosition) +
        (*touchesWithoutPosition == 1 ? " touch" : " touches") +
        " had no position (a tap that did not move records only its end).</p>\n";
  } else {
    html += "<p>No touches received.</p>\n";
  }
  html += "</section>\n<section id=\"timeline-section\"><h2>Game events</h2>\n";
  const bool gameReceived = std::any_of(reviewed.files.begin(), reviewed.files.end(), [](const ReviewedFile& file) {
    return file.stream == "game" && file.received;
  });
  // Tests the file's total rather than this page's events, so a ?from= past the end still shows
  // the table with its link back instead of claiming that there are no events.
  if (page.total > 0) {
    html += timeline(playtestPath(playtest.id), page);
  } else {
    // Tells a file that arrived without a readable event from one that never arrived.
    html += std::string("<p id=\"no-events\">") +
            (gameReceived ? "The game event file holds no readable events." : "No game events received.") + "</p>\n";
  }
  html += "</section>\n</main>\n" + std::string(kFoot);
  return html;
}

// A complete page, unlike playtestTop(). Both arguments are raw text; the title is escaped once by
// head() and once here because it appears in two places.
std::string ReviewPages::message(std::string_view title, std::string_view text) {
  return head(title) + "<main><h1>" + escape(title) + "</h1><p>" + escape(text) +
         "</p><p><a href=\"/review/\">All play-tests</a></p></main>\n" + kFoot;
}

}  // namespace vantorix::service
