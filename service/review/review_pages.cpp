#include "review_pages.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace vantorix::service {
namespace {

constexpr const char* kBase = "/review/";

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
  if (!file.report || file.report->kind == evt::EventFileKind::unknown) return std::nullopt;
  const auto expected = file.stream == "game" ? evt::EventFileKind::game : evt::EventFileKind::input;
  if (file.report->kind == expected) return std::nullopt;
  return std::string("holds ") + (file.report->kind == evt::EventFileKind::game ? "a game" : "an input") +
         " event file, not " + (expected == evt::EventFileKind::game ? "a game" : "an input") + " event file";
}

// "whole", "damaged", "unreadable" or "not received", the word the list and the files table show.
std::string status(const ReviewedFile& file) {
  if (!file.received) return "not received";
  if (!file.report) return "unreadable";
  return file.report->ok() && !wrongKind(file) ? "whole" : "damaged";
}

// The events' span over every received file, in milliseconds since the recording start.
std::optional<std::pair<std::int64_t, std::int64_t>> span(const ReviewedPlaytest& reviewed) {
  std::optional<std::pair<std::int64_t, std::int64_t>> found;
  for (const auto& file : reviewed.files) {
    if (!file.report || !file.report->earliestMs || wrongKind(file)) continue;
    const auto [from, to] = std::pair{*file.report->earliestMs, *file.report->latestMs};
    found = found ? std::pair{std::min(found->first, from), std::max(found->second, to)} : std::pair{from, to};
  }
  return found;
}

std::string lengthCell(const ReviewedPlaytest& reviewed) {
  const auto times = span(reviewed);
  return "<td class=\"length\" data-ms=\"" + (times ? std::to_string(times->second - times->first) : "") +
         "\">" + (times ? ReviewPages::formatLength(times->second - times->first) : "no events") + "</td>";
}

std::string fileCell(const ReviewedFile& file) {
  std::string state = status(file);
  std::string cell = "<td class=\"file\" data-stream=\"" + ReviewPages::escape(file.stream) +
                     "\" data-status=\"" + state + "\"";
  if (!file.received) return cell + "><span class=\"status missing\">not received</span></td>";
  cell += " data-size=\"" + std::to_string(file.size) + "\">";
  cell += ReviewPages::formatSize(file.size);
  if (file.report) {
    const auto count = file.report->eventCount;
    cell += ", " + std::to_string(count) + (count == 1 ? " event" : " events");
  }
  cell += ", last upload " + lastUpload(file) + " <span class=\"status " +
          (state == "whole" ? "whole" : "damaged") + "\">" + state + "</span></td>";
  return cell;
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
    if (!file.received) {
      html += "<td colspan=\"4\"><span class=\"status missing\">not received</span></td></tr>\n";
      continue;
    }
    std::string state = status(file);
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
      for (const auto& damage : file.report->damages) {
        html += stream + ": offset " + std::to_string(damage.offset) + ": " +
                ReviewPages::escape(damage.message) + "\n";
      }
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
  std::string html = "<dl id=\"facts\">";
  const auto times = span(reviewed);
  auto fact = [&html](const char* id, const char* term, const std::string& value) {
    html += "<div><dt>" + std::string(term) + "</dt><dd id=\"" + id + "\">" + value + "</dd></div>";
  };
  if (times) {
    const std::int64_t created = reviewed.playtest.createdAt;
    auto clock = [created](std::int64_t ms) {
      return ReviewPages::formatUnixTime(created + (ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)));
    };
    fact("length", "Length", ReviewPages::formatLength(times->second - times->first));
    fact("starts", "Starts", clock(times->first));
    fact("ends", "Ends", clock(times->second));
  } else {
    fact("length", "Length", "no events received");
  }
  for (const auto& file : reviewed.files) {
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

std::string timeline(const evt::GameEventList& events) {
  std::map<std::string, std::size_t> names;
  for (const auto& event : events.events) {
    names[event.name] += 1;
  }
  std::string html =
      "<p class=\"controls\"><label for=\"name-filter\">Name</label> "
      "<select id=\"name-filter\"><option value=\"\">all names (" +
      std::to_string(events.events.size()) + ")</option>";
  for (const auto& [name, count] : names) {
    html += "<option value=\"" + ReviewPages::escape(name) + "\">" + ReviewPages::escape(name) +
            " (" + std::to_string(count) + ")</option>";
  }
  html +=
      "</select> <output id=\"timeline-count\"></output></p>\n"
      "<table id=\"timeline\">\n<thead><tr><th>Time</th><th>Name</th><th>Text</th></tr></thead>\n"
      "<tbody>\n";
  for (const auto& event : events.events) {
    std::string name = ReviewPages::escape(event.name);
    html += "<tr data-name=\"" + name + "\"><td class=\"time\" data-ms=\"" +
            std::to_string(event.time) + "\">" + ReviewPages::formatOffset(event.time) +
            "</td><td class=\"name\">" + name + "</td><td class=\"text\">" +
            ReviewPages::escape(event.text) + "</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

}  // namespace

std::string ReviewPages::escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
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
  if (!gmtime_r(&time, &parts) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

std::string ReviewPages::formatOffset(std::int64_t milliseconds) {
  // Split before taking the magnitude, so the most negative time does not overflow.
  std::int64_t whole = milliseconds / 1000;
  std::int64_t fraction = std::llabs(milliseconds % 1000);
  std::string digits = std::to_string(fraction);
  std::string sign = milliseconds < 0 ? "-" : "+";
  std::string wholeText = std::to_string(whole);
  if (wholeText.front() == '-') wholeText.erase(0, 1);
  return sign + wholeText + "." + std::string(3 - digits.size(), '0') + digits + " s";
}

std::string ReviewPages::formatSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    unit += 1;
  }
  char text[32];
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
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

std::string ReviewPages::list(const std::vector<ReviewedPlaytest>& playtests) {
  std::string html = head("Play-tests") + "<header><h1>Play-tests</h1></header>\n<main>\n";
  if (playtests.empty()) {
    return html + "<p id=\"no-playtests\">No play-tests yet.</p>\n</main>\n" + kFoot;
  }
  html +=
      "<table id=\"playtests\">\n<thead><tr><th>Play-test</th><th>Player</th><th>Created</th>"
      "<th>Length</th><th>Game events</th><th>Touches</th></tr></thead>\n<tbody>\n";
  for (const auto& reviewed : playtests) {
    const auto& playtest = reviewed.playtest;
    html += "<tr data-playtest=\"" + escape(playtest.id) + "\"><td><a href=\"" +
            playtestPath(playtest.id) + "\">" + escape(playtest.id) +
            "</a></td><td class=\"player\">" + escape(playtest.playerName) +
            "</td><td class=\"created\" data-created=\"" + std::to_string(playtest.createdAt) + "\">" +
            formatUnixTime(playtest.createdAt) + "</td>" + lengthCell(reviewed);
    for (const auto& file : reviewed.files) {
      html += fileCell(file);
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n</main>\n" + kFoot;
}

std::string ReviewPages::playtest(const ReviewedPlaytest& reviewed,
                                  const evt::GameEventList& events,
                                  std::optional<std::uint64_t> touchesWithoutPosition) {
  const auto& playtest = reviewed.playtest;
  std::string html = head("Play-test " + playtest.id);
  html +=
      "<header><p><a href=\"/review/\">All play-tests</a></p><h1>Play-test <span "
      "id=\"playtest-id\">" +
      escape(playtest.id) + "</span></h1>\n<p>Player <span id=\"player\">" +
      escape(playtest.playerName) + "</span>, created " + formatUnixTime(playtest.createdAt) +
      "</p>\n" + facts(reviewed) + "</header>\n<main>\n";
  html += "<section id=\"files-section\"><h2>Files</h2>\n" + filesTable(reviewed) + "</section>\n";
  html += "<section id=\"damage-section\"><h2>Damage report</h2>\n" + damageReport(reviewed) +
          "</section>\n";
  html += "<section id=\"touches-section\"><h2>Touches</h2>\n";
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
  if (!events.events.empty()) {
    html += timeline(events);
  } else {
    html += std::string("<p id=\"no-events\">") +
            (gameReceived ? "The game event file holds no readable events." : "No game events received.") + "</p>\n";
  }
  html += "</section>\n</main>\n" + std::string(kFoot);
  return html;
}

std::string ReviewPages::message(std::string_view title, std::string_view text) {
  return head(title) + "<main><h1>" + escape(title) + "</h1><p>" + escape(text) +
         "</p><p><a href=\"/review/\">All play-tests</a></p></main>\n" + kFoot;
}

}  // namespace vantorix::service
