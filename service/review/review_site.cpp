#include "review_site.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "event_cursor.h"
#include "event_file.h"
#include "event_printer.h"
#include "heatmap.h"
#include "input_event_reader.h"
#include "gzip_stream.h"
#include "limited_http_server.h"
#include "png_writer.h"
#include "touch_density.h"
#include "touch_trails.h"
#include "review_assets.h"

namespace vantorix::service {
namespace {

// The parentheses make the id matches[1] in the play-test routes. The class admits neither "/" nor
// ".", so an id cannot run into the next path segment.
constexpr const char* kId = "([0-9A-Za-z]{1,64})";
// The order here is the order of the files on the pages. The download route in install spells out
// the same names and must be kept in step.
constexpr const char* kStreams[] = {"game", "input"};

void html(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "text/html; charset=utf-8");
}

// A page big enough to be worth compressing.
void html(const httplib::Request& req, httplib::Response& res, int status, std::string body) {
  res.status = status;
  GzipStream::setContent(req, res, std::move(body), "text/html; charset=utf-8");
}

// Seven characters and the terminating NUL fit in the eight bytes: components 255, 0, 16 give
// "#ff0010".
std::string hexColour(evt::Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

const char* trailStep(evt::TouchTrails::Step step) {
  switch (step) {
    case evt::TouchTrails::Step::starts: return "starts";
    case evt::TouchTrails::Step::joins: return "joins";
    case evt::TouchTrails::Step::breaks: return "breaks";
    default: break;
  }
  return "alone";
}

// The touch records the page's script replays: only numbers leave the server.
// Each position says how it meets its marker's trail, by the same rule as
// vantorix-evt heatmap, so the page never joins what the file cannot tell apart.
// Beyond this many touch records the replay is thinned: every touch end and
// the first and last position of every trail stay, and the positions in
// between are kept evenly, so the trails keep their shape.
constexpr std::size_t kMaxTouchRecords = 20'000;

// Copies the bytes, so the caller's string stays usable afterwards.
evt::EventFile eventFile(const std::string& bytes) {
  return evt::EventFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

evt::ReadAt readAtOf(const std::shared_ptr<RecordingReader>& reader) {
  return [reader](std::uint64_t offset, char* data, std::size_t length) {
    return reader->read(offset, data, length);
  };
}

// Calls `each` with every input record of the file, read a piece at a time.
template <typename Each>
void forEachInputEvent(const std::shared_ptr<RecordingReader>& reader, Each each) {
  if (!reader) return;
  evt::EventCursor cursor(readAtOf(reader), reader->size());
  if (cursor.kind() != evt::EventFileKind::input) return;
  while (auto step = cursor.next()) {
    if (step->input) each(*step->input);
  }
}

// Which touch records the replay keeps, from a first walk over the file: all
// of them up to kMaxTouchRecords, beyond that every touch end and each
// trail's first and last position, and one in `stride` of the others.
struct TouchSelection {
  std::vector<bool> needed;  // per touch record, in order
  std::size_t stride = 1;
  std::uint64_t landscape = 0;
  std::uint64_t portrait = 0;
  evt::TouchTrails::Counts counts;

  static TouchSelection of(const std::shared_ptr<RecordingReader>& reader) {
    TouchSelection selection;
    auto& needed = selection.needed;
    evt::TouchTrails trails;
    std::map<std::int32_t, std::size_t> lastPosition;
    forEachInputEvent(reader, [&](const evt::InputEvent& event) {
      const auto step = trails.next(event);
      if (event.kind == evt::InputEventKind::other) return;
      const std::size_t i = needed.size();
      needed.push_back(false);
      if (event.kind == evt::InputEventKind::moved) {
        (event.landscape == 1 ? selection.landscape : selection.portrait) += 1;
      }
      auto last = lastPosition.find(event.marker);
      const bool continues =
          event.kind == evt::InputEventKind::moved && step == evt::TouchTrails::Step::joins;
      if (!continues) {
        needed[i] = true;
        if (last != lastPosition.end()) needed[last->second] = true;
      }
      if (event.kind == evt::InputEventKind::moved) {
        lastPosition[event.marker] = i;
      } else if (last != lastPosition.end()) {
        lastPosition.erase(last);
      }
    });
    for (const auto& [marker, index] : lastPosition) needed[index] = true;
    selection.counts = trails.counts();
    const std::size_t records = needed.size();
    const std::size_t kept = std::count(needed.begin(), needed.end(), true);
    const std::size_t room = kMaxTouchRecords > kept ? kMaxTouchRecords - kept : 0;
    if (records > kMaxTouchRecords) {
      selection.stride = room == 0 ? SIZE_MAX : (records - kept + room - 1) / room;
    }
    return selection;
  }
};

// The touch records the page's script replays, written as the client takes
// them on a second walk over the file: only numbers leave the server. Each
// position says how it meets its marker's trail, by the same rule as
// vantorix-evt heatmap, so the page never joins what the file cannot tell apart.
class TouchesWriter {
 public:
  explicit TouchesWriter(std::shared_ptr<RecordingReader> reader) : _reader(std::move(reader)) {}

  bool finished() const { return _finished; }

  // Appends the next piece of the answer; false once it is all written. The
  // first piece goes before the first walk, so the answer starts at once;
  // the counts that walk finds come at the end.
  bool next(std::string& out) {
    if (_finished) return false;
    if (!_started) {
      out += "{\"background\":\"" + hexColour(evt::Heatmap::background) + "\",\"events\":[";
      _started = true;
      return true;
    }
    if (!_selection) {
      _selection = TouchSelection::of(_reader);
      if (_reader) {
        _cursor.emplace(readAtOf(_reader), _reader->size());
        if (_cursor->kind() != evt::EventFileKind::input) _cursor.reset();
      }
    }
    while (out.size() < 64 * 1024) {
      auto step = _cursor ? _cursor->next() : std::nullopt;
      if (!step) {
        finish(out);
        return true;
      }
      if (step->input) add(*step->input, out);
    }
    return true;
  }

 private:
  void add(const evt::InputEvent& event, std::string& out) {
    const auto withoutPosition = _trails.counts().withoutPosition;
    const auto step = _trails.next(event);
    if (event.kind == evt::InputEventKind::other || _index >= _selection->needed.size()) return;
    const bool keep = _selection->needed[_index++] || _optional++ % _selection->stride == 0;
    if (!keep) return;
    out += _kept++ ? ",{" : "{";
    out += "\"t\":" + std::to_string(event.time) + ",\"marker\":" + std::to_string(event.marker);
    if (event.kind == evt::InputEventKind::moved) {
      out += ",\"x\":" + std::to_string(event.x) + ",\"y\":" + std::to_string(event.y) +
             ",\"trail\":\"" + trailStep(step) + "\"}";
    } else {
      out += ",\"ended\":true";
      if (_trails.counts().withoutPosition > withoutPosition) out += ",\"noPosition\":true";
      out += "}";
    }
    // Markers past these many are drawn in the script's default colour.
    if (_colours.size() < 1000) {
      _colours.emplace(event.marker, hexColour(evt::Heatmap::markerColour(event.marker)));
    }
  }

  void finish(std::string& out) {
    const auto& counts = _selection->counts;
    out += "],\"landscape\":" +
           std::string(_selection->landscape > _selection->portrait ? "true" : "false") +
           ",\"touches\":" + std::to_string(counts.touches) +
           ",\"touchesWithoutPosition\":" + std::to_string(counts.withoutPosition) +
           ",\"gaps\":" + std::to_string(counts.gaps) +
           ",\"records\":" + std::to_string(_selection->needed.size()) +
           ",\"kept\":" + std::to_string(_kept) + ",\"colours\":{";
    bool first = true;
    for (const auto& [marker, colour] : _colours) {
      out += (first ? "\"" : ",\"") + std::to_string(marker) + "\":\"" + colour + "\"";
      first = false;
    }
    out += "}}";
    _finished = true;
  }

  std::shared_ptr<RecordingReader> _reader;
  std::optional<TouchSelection> _selection;
  std::optional<evt::EventCursor> _cursor;
  evt::TouchTrails _trails;
  std::map<std::int32_t, std::string> _colours;
  std::size_t _index = 0;
  std::size_t _optional = 0;
  std::size_t _kept = 0;
  bool _started = false;
  bool _finished = false;
};


// One play-test page's walk: one pass over each file, a piece at a time,
// gives its check, the timeline's page and names, and the touches without a
// position.
struct PlaytestWalk {
  ReviewedPlaytest reviewed;
  std::vector<std::shared_ptr<RecordingReader>> readers;  // beside reviewed.files
  TimelinePage timeline;
  std::optional<std::int64_t> moment;  // ?t=: the page holding this time
  std::optional<std::uint64_t> touchesWithoutPosition;

  void walk() {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      ReviewedFile& file = reviewed.files[i];
      if (!readers[i]) continue;
      try {
        walkFile(file, *readers[i]);
      } catch (const std::runtime_error&) {
        // Shown as unreadable; the rest of the page still works.
        file.report.reset();
      }
    }
  }

 private:
  std::vector<evt::GameEvent> _block;
  std::uint64_t _wantedPage = 0;
  std::uint64_t _markStride = 1;

  void walkFile(ReviewedFile& file, RecordingReader& reader) {
    evt::EventCursor cursor(
        [&reader](std::uint64_t offset, char* data, std::size_t length) {
          return reader.read(offset, data, length);
        },
        file.size);
    evt::EventCursor::Tally tally(cursor.kind(), cursor.headerProblem());
    evt::TouchTrails trails;
    while (auto step = cursor.next()) {
      tally.add(*step);
      if (step->game && file.stream == "game") addToTimeline(*step->game);
      if (step->input && file.stream == "input") trails.next(*step->input);
    }
    if (file.stream == "game" && moment && timeline.total % timeline.size != 0) keepBlockIfWanted();
    file.report = tally.report();
    if (file.stream == "input" && cursor.kind() == evt::EventFileKind::input) {
      touchesWithoutPosition = trails.counts().withoutPosition;
    }
  }

  void keepBlockIfWanted() {
    const std::uint64_t page = (timeline.total - 1) / timeline.size;
    if (_wantedPage != page) return;
    timeline.events = std::move(_block);
    timeline.from = page * timeline.size;
  }

  void addToTimeline(evt::GameEvent& event) {
    auto name = timeline.names.find(event.name);
    if (name != timeline.names.end()) {
      name->second += 1;
    } else if (timeline.names.size() < TimelinePage::kMaxNames) {
      timeline.names.emplace(event.name, 1);
    }
    if (timeline.total % _markStride == 0) {
      timeline.marks.push_back(event.time);
      if (timeline.marks.size() >= 2 * TimelinePage::kMaxMarks) {
        // Keep every other mark and take half as many from here on.
        for (std::size_t i = 0; 2 * i < timeline.marks.size(); ++i) timeline.marks[i] = timeline.marks[2 * i];
        timeline.marks.resize(timeline.marks.size() / 2);
        _markStride *= 2;
      }
    }
    if (moment) {
      if (timeline.total % timeline.size == 0) _block.clear();
      if (event.time <= *moment) _wantedPage = timeline.total / timeline.size;
      _block.push_back(std::move(event));
      timeline.total += 1;
      if (timeline.total % timeline.size == 0) keepBlockIfWanted();
      return;
    }
    if (timeline.total >= timeline.from && timeline.events.size() < timeline.size) {
      timeline.events.push_back(std::move(event));
    }
    timeline.total += 1;
  }
};


}  // namespace

ReviewSite::ReviewSite(Service& service, OperatorPassword password, bool fromAnywhere)
    : _service(service), _password(password), _fromAnywhere(fromAnywhere) {}

std::unique_ptr<ReviewSite> ReviewSite::forService(Service& service, httplib::Server& server) {
  auto password = OperatorPassword::fromSettings(service.settings());
  if (!password) {
    return nullptr;
  }
  // Held by pointer because install captures the site's address in the routes: the caller has to
  // keep the returned object for as long as the server runs.
  auto site =
      std::make_unique<ReviewSite>(service, *password, service.settings().reviewFromAnywhere);
  site->install(server);
  return site;
}

httplib::Headers ReviewSite::securityHeaders() {
  return {{"Content-Security-Policy",
           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
           "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
          {"X-Frame-Options", "DENY"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

namespace {

// The host part of a "Host" value or an address: without a port, without the
// brackets of an IPv6 literal, in lower case.
std::string hostName(std::string_view text) {
  std::string_view name = text;
  if (!name.empty() && name.front() == '[') {
    name = name.substr(1, name.find(']') == std::string_view::npos ? name.size()
                                                                  : name.find(']') - 1);
  } else if (auto colon = name.find(':');
             colon != std::string_view::npos && name.find(':', colon + 1) == std::string_view::npos) {
    name = name.substr(0, colon);
  }
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

bool ReviewSite::isOwnHost(std::string_view host, const std::vector<std::string>& publicHosts,
                           std::string_view listenHost, std::string_view localAddress) {
  const std::string name = hostName(host);
  if (name.empty()) return false;
  if (name == hostName(listenHost) || name == hostName(localAddress)) return true;
  return std::any_of(publicHosts.begin(), publicHosts.end(),
                     [&](const std::string& allowed) { return name == hostName(allowed); });
}

// Text that parses as neither IPv4 nor IPv6 counts as not loopback. The copy is there because
// inet_pton needs a terminated string, which a string_view does not promise.
bool ReviewSite::isLoopback(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) {
    return false;
  }
  if (IN6_IS_ADDR_LOOPBACK(&v6)) {
    return true;
  }
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

httplib::Server::Handler ReviewSite::guarded(Handler handler) {
  return [this, handler](const httplib::Request& req, httplib::Response& res) {
    const Settings& settings = _service.settings();
    // A page elsewhere that points a name of its own at this address must not reach the page.
    if (!isOwnHost(req.get_header_value("Host"), settings.publicHosts, settings.host,
                   req.local_addr)) {
      html(res, 421,
           ReviewPages::message("Misdirected request",
                                "The review page is not served under this name."));
      return;
    }
    if (!_fromAnywhere && !isLoopback(req.remote_addr)) {
      html(res, 403,
           ReviewPages::message("Forbidden", "The review page is served on loopback only."));
      return;
    }
    const std::string client = LimitedHttpServer::clientAddress(req, settings.trustedProxies);
    if (auto wait = _throttle.waitFor(client); wait.count() > 0) {
      res.set_header("Retry-After", std::to_string(wait.count()));
      html(res, 429,
           ReviewPages::message("Too many wrong passwords",
                                "Too many wrong passwords: wait a little before the next try."));
      return;
    }
    const std::string authorization = req.get_header_value("Authorization");
    if (!_password.admits(authorization)) {
      // A browser's first request comes without credentials; only a wrong password counts.
      if (!authorization.empty()) {
        _throttle.failed(client);
      }
      res.set_header("WWW-Authenticate", "Basic realm=\"vantorix review\", charset=\"UTF-8\"");
      html(res, 401,
           ReviewPages::message("Operator password needed",
                                "The review page needs the operator password."));
      return;
    }
    _throttle.succeeded(client);
    (this->*handler)(req, res);
  };
}

void ReviewSite::install(httplib::Server& server) {
  const std::string playtest = std::string("/review/playtests/") + kId;
  server.Get("/review", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/review/");
  });
  server.Get("/review/", guarded(&ReviewSite::handleList));
  server.Get(playtest, guarded(&ReviewSite::handlePlaytest));
  server.Get(playtest + "/touches\\.json", guarded(&ReviewSite::handleTouches));
  server.Get(playtest + "/density\\.png", guarded(&ReviewSite::handleDensity));
  server.Get(playtest + "/(game|input)\\.(evt|csv)", guarded(&ReviewSite::handleDownload));
  server.Get("/review/static/(review\\.js|review\\.css)", guarded(&ReviewSite::handleAsset));
  server.Get("/review/.*", guarded(&ReviewSite::handleNotFound));
}

ReviewPlaytest ReviewSite::describe(const Playtest& playtest) {
  auto player = _service.players().findById(playtest.playerId);
  // Falls back to the player's id when the player is not in the database.
  return {playtest.id, player ? player->name : playtest.playerId, playtest.createdAt};
}

std::optional<ReviewPlaytest> ReviewSite::findPlaytest(std::string_view id) {
  auto playtest = _service.playtests().find(id);
  return playtest ? std::optional(describe(*playtest)) : std::nullopt;
}

ReviewedFile ReviewSite::reviewFile(std::string_view playtest, std::string_view stream) {
  ReviewedFile file;
  file.stream = stream;
  try {
    std::shared_ptr<RecordingReader> reader = _service.recordings().open(playtest, stream);
    if (!reader) {
      return file;
    }
    file.received = true;
    file.size = reader->size();
    // Only a received file shows its time; asking for a missing one costs the
    // object store a request for nothing.
    file.lastUploadAt = _service.recordings().lastUploadAt(playtest, stream);
    file.report = evt::EventCursor::check(readAtOf(reader), file.size);
  } catch (const std::runtime_error&) {
    // The store cannot be read now: shown as unreadable, the rest of the page still works.
    file.received = true;
    file.report.reset();
  }
  return file;
}

void ReviewSite::handleList(const httplib::Request& req, httplib::Response& res) {
  ListView view;
  const std::string page = req.get_param_value("page");
  auto [end, error] = std::from_chars(page.data(), page.data() + page.size(), view.page);
  if (error != std::errc() || end != page.data() + page.size() || view.page < 1 ||
      view.page > 1'000'000) {
    view.page = 1;
  }
  view.player = req.get_param_value("player").substr(0, PlayerStore::kMaxNameLength);
  view.byLength = req.get_param_value("sort") == "length";
  view.now = Service::nowSeconds();
  PlaytestQuery query;
  if (!view.player.empty()) {
    query.match = PlaytestQuery::Match::playerContains;
    query.player = view.player;
  }
  query.sort = view.byLength ? PlaytestQuery::Sort::longest : PlaytestQuery::Sort::newest;
  query.offset = (view.page - 1) * ListView::kPageSize;
  query.limit = ListView::kPageSize + 1;
  auto listed = _service.playtests().listing(query);
  view.hasNext = listed.size() > static_cast<std::size_t>(ListView::kPageSize);
  if (view.hasNext) listed.pop_back();
  html(req, res, 200, ReviewPages::list(listed, view));
}

void ReviewSite::handlePlaytest(const httplib::Request& req, httplib::Response& res) {
  auto playtest = findPlaytest(req.matches[1].str());
  if (!playtest) {
    html(res, 404, ReviewPages::message("Not found", "There is no such play-test."));
    return;
  }
  auto walk = std::make_shared<PlaytestWalk>();
  walk->reviewed.playtest = *playtest;
  TimelinePage& timeline = walk->timeline;
  const std::string from = req.get_param_value("from");
  std::from_chars(from.data(), from.data() + from.size(), timeline.from);
  // ?t= without ?from= opens the page that holds that moment: the page of the
  // latest event at or before it, found by keeping one page's worth at a time.
  if (const std::string at = req.get_param_value("t"); from.empty() && !at.empty()) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(at.data(), at.data() + at.size(), value);
    if (error == std::errc() && end == at.data() + at.size()) walk->moment = value;
  }
  for (const std::string_view stream : kStreams) {
    ReviewedFile& file = walk->reviewed.files.emplace_back();
    std::shared_ptr<RecordingReader>& reader = walk->readers.emplace_back();
    file.stream = stream;
    try {
      reader = _service.recordings().open(playtest->id, stream);
      if (!reader) continue;
      file.received = true;
      file.size = reader->size();
      file.lastUploadAt = _service.recordings().lastUploadAt(playtest->id, stream);
    } catch (const std::runtime_error&) {
      // Shown as unreadable; the rest of the page still works.
      file.received = true;
      reader.reset();
    }
  }
  // The top of the page goes out at once; the rest follows the walk over
  // the files, which takes seconds for big ones.
  std::shared_ptr<GzipStream> gzip;
  if (GzipStream::streamEncoded(req, res)) {
    gzip = std::make_shared<GzipStream>();
  }
  auto top = std::make_shared<bool>(true);
  res.status = 200;
  res.set_chunked_content_provider(
      "text/html; charset=utf-8", [walk, gzip, top](std::size_t, httplib::DataSink& sink) {
        std::string piece;
        const bool last = !*top;
        if (*top) {
          piece = ReviewPages::playtestTop(walk->reviewed.playtest);
          *top = false;
        } else {
          walk->walk();
          piece = ReviewPages::playtestRest(walk->reviewed, walk->timeline,
                                            walk->touchesWithoutPosition);
        }
        if (gzip) piece = gzip->add(piece, last);
        if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
        if (last) sink.done();
        return true;
      });
}

void ReviewSite::handleTouches(const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.matches[1].str();
  std::shared_ptr<RecordingReader> reader;
  if (findPlaytest(id)) {
    reader = _service.recordings().open(id, "input");
  }
  auto writer = std::make_shared<TouchesWriter>(reader);
  std::shared_ptr<GzipStream> gzip;
  if (GzipStream::streamEncoded(req, res)) {
    gzip = std::make_shared<GzipStream>();
  }
  res.status = 200;
  res.set_chunked_content_provider(
      "application/json", [writer, gzip](std::size_t, httplib::DataSink& sink) {
        std::string piece;
        writer->next(piece);
        if (gzip) piece = gzip->add(piece, writer->finished());
        if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
        if (writer->finished()) sink.done();
        return true;
      });
}

// The density of every touch position, drawn as vantorix-evt heatmap
// --density draws it. Reading and drawing cost about the file's size, so a
// file beyond a bound is left to the tool.
void ReviewSite::handleDensity(const httplib::Request& req, httplib::Response& res) {
  constexpr std::uint64_t kMaxDensityFile = 16 * 1024 * 1024;
  const std::string id = req.matches[1].str();
  std::shared_ptr<RecordingReader> reader;
  if (findPlaytest(id)) {
    reader = _service.recordings().open(id, "input");
  }
  if (!reader) {
    html(res, 404, ReviewPages::message("Not found", "No touches have been received."));
    return;
  }
  if (reader->size() > kMaxDensityFile) {
    html(res, 422,
         ReviewPages::message("Too big to picture here",
                              "This input event file is too big to picture on the page; "
                              "vantorix-evt heatmap --density pictures it."));
    return;
  }
  const auto file = eventFile(_service.recordings().read(id, "input").value_or(""));
  if (file.kind() != evt::EventFileKind::input) {
    html(res, 422, ReviewPages::message("Not an event file", "This file is not an input event file."));
    return;
  }
  const auto list = evt::InputEventReader::read(file);
  // The screen's shape as the page's ?screen=WxH gives it, else the demo's.
  std::pair<int, int> screen{390, 844};
  const std::string asked = req.get_param_value("screen");
  if (const auto x = asked.find('x'); x != std::string::npos && asked.size() <= 11) {
    const int w = std::atoi(asked.substr(0, x).c_str());
    const int h = std::atoi(asked.substr(x + 1).c_str());
    if (w >= 10 && h >= 10 && w <= 99999 && h <= 99999) screen = {w, h};
  }
  const auto [width, height] = evt::Heatmap::canvasSize(list, std::nullopt, std::nullopt, screen);
  res.status = 200;
  res.set_content(evt::PngWriter::encode(evt::TouchDensity(list, width, height).draw()), "image/png");
}

void ReviewSite::handleDownload(const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.matches[1].str();
  const std::string stream = req.matches[2].str();
  const bool csv = req.matches[3].str() == "csv";
  std::shared_ptr<RecordingReader> reader;
  if (findPlaytest(id)) {
    reader = _service.recordings().open(id, stream);
  }
  if (!reader) {
    html(res, 404, ReviewPages::message("Not found", "This file has not been received."));
    return;
  }
  const std::string name = id + "-" + stream + (csv ? ".csv" : ".evt");
  res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  if (!csv) {
    sendFile(req, res, reader);
    return;
  }
  auto cursor = std::make_shared<evt::EventCursor>(readAtOf(reader), reader->size());
  const evt::EventFileKind kind = stream == "game" ? evt::EventFileKind::game : evt::EventFileKind::input;
  if (cursor->kind() != kind) {
    res.set_header("Content-Disposition", "inline");
    html(res, 422,
         ReviewPages::message("Not an event file", "This file is not an event file of its kind."));
    return;
  }
  res.status = 200;
  sendCsv(req, res, cursor);
}

// The CSV of the file, written as the client takes it, a few thousand rows
// at a time.
void ReviewSite::sendCsv(const httplib::Request& req, httplib::Response& res,
                         std::shared_ptr<evt::EventCursor> cursor) {
  std::shared_ptr<GzipStream> gzip;
  if (GzipStream::streamEncoded(req, res)) {
    gzip = std::make_shared<GzipStream>();
  }
  auto header = std::make_shared<bool>(true);
  res.set_chunked_content_provider(
      "text/csv; charset=utf-8", [cursor, gzip, header](std::size_t, httplib::DataSink& sink) {
        std::string rows;
        if (*header) {
          rows = cursor->kind() == evt::EventFileKind::game ? evt::EventPrinter::gameCsvHeader
                                                             : evt::EventPrinter::inputCsvHeader;
          *header = false;
        }
        bool more = true;
        while (rows.size() < 64 * 1024) {
          auto step = cursor->next();
          if (!step) {
            more = false;
            break;
          }
          if (step->game) rows += evt::EventPrinter::csvRow(*step->game);
          if (step->input) rows += evt::EventPrinter::csvRow(*step->input);
        }
        if (gzip) rows = gzip->add(rows, !more);
        if (!rows.empty() && !sink.write(rows.data(), rows.size())) return false;
        if (!more) sink.done();
        return true;
      });
}

// The file as stored, read from the store as the client takes it; one range
// at most (the server answers several whole).
void ReviewSite::sendFile(const httplib::Request& req, httplib::Response& res,
                          std::shared_ptr<RecordingReader> reader) {
  const std::uint64_t size = reader->size();
  if (req.ranges.size() == 1) {
    auto [first, last] = req.ranges.front();
    const bool fits = first >= 0 ? static_cast<std::uint64_t>(first) < size : last > 0 && size > 0;
    if (!fits) {
      // No body: the library would cut its range out of one.
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
  }
  if (size == 0) {
    res.status = 200;
    res.set_content("", "application/octet-stream");
    return;
  }
  // The status is left to the library: 206 with a range, else 200.
  res.set_content_provider(
      size, "application/octet-stream",
      [reader](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char piece[64 * 1024];
        std::size_t got = reader->read(offset, piece, std::min(length, sizeof piece));
        return got > 0 && sink.write(piece, got);
      });
}

void ReviewSite::handleAsset(const httplib::Request& req, httplib::Response& res) {
  res.status = 200;
  if (req.matches[1].str() == "review.js") {
    GzipStream::setContent(req, res, std::string(ReviewAssets::script()),
                           "text/javascript; charset=utf-8");
  } else {
    GzipStream::setContent(req, res, std::string(ReviewAssets::styleSheet()),
                           "text/css; charset=utf-8");
  }
}

void ReviewSite::handleNotFound(const httplib::Request&, httplib::Response& res) {
  html(res, 404, ReviewPages::message("Not found", "There is no such page."));
}

}  // namespace vantorix::service
