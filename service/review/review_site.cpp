#include "review_site.h"

#include <arpa/inet.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "event_file.h"
#include "event_printer.h"
#include "heatmap.h"
#include "input_event_reader.h"
#include "review_assets.h"
#include "service.h"
#include "service_review_source.h"

namespace vantorix::service {
namespace {

constexpr const char* kId = "([0-9A-Za-z]{1,64})";
constexpr const char* kStreams[] = {"game", "input"};

void secure(httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                 "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

void html(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "text/html; charset=utf-8");
}

std::string hexColour(evt::Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

// The touch records the page's script replays: only numbers leave the server.
nlohmann::json touchesJson(const evt::InputEventList& list) {
  nlohmann::json events = nlohmann::json::array();
  nlohmann::json colours = nlohmann::json::object();
  for (const auto& event : list.events) {
    if (event.kind == evt::InputEventKind::other) continue;
    nlohmann::json item{{"t", event.time}, {"marker", event.marker}};
    if (event.kind == evt::InputEventKind::moved) {
      item["x"] = event.x;
      item["y"] = event.y;
    } else {
      item["ended"] = true;
    }
    events.push_back(std::move(item));
    colours[std::to_string(event.marker)] = hexColour(evt::Heatmap::markerColour(event.marker));
  }
  return {{"landscape", evt::Heatmap::isLandscape(list)},
          {"touchesWithoutPosition", evt::Heatmap::touchesWithoutPosition(list)},
          {"colours", colours},
          {"background", hexColour(evt::Heatmap::background)},
          {"events", events}};
}

}  // namespace

ReviewSite::ReviewSite(ReviewSource& source, OperatorPassword password, bool fromAnywhere)
    : _source(source), _password(password), _fromAnywhere(fromAnywhere) {}

std::unique_ptr<ReviewSite> ReviewSite::forService(Service& service, httplib::Server& server) {
  auto password = OperatorPassword::fromSettings(service.settings());
  if (!password) {
    return nullptr;
  }
  auto source = std::make_unique<ServiceReviewSource>(service);
  auto site =
      std::make_unique<ReviewSite>(*source, *password, service.settings().reviewFromAnywhere);
  site->_ownedSource = std::move(source);
  site->install(server);
  return site;
}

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
    secure(res);
    if (!_fromAnywhere && !isLoopback(req.remote_addr)) {
      html(res, 403,
           ReviewPages::message("Forbidden", "The review page is served on loopback only."));
      return;
    }
    if (!_password.admits(req.get_header_value("Authorization"))) {
      res.set_header("WWW-Authenticate", "Basic realm=\"vantorix review\", charset=\"UTF-8\"");
      html(res, 401,
           ReviewPages::message("Operator password needed",
                                "The review page needs the operator password."));
      return;
    }
    (this->*handler)(req, res);
  };
}

void ReviewSite::install(httplib::Server& server) {
  const std::string playtest = std::string("/review/playtests/") + kId;
  server.Get("/review", [](const httplib::Request&, httplib::Response& res) {
    secure(res);
    res.set_redirect("/review/");
  });
  server.Get("/review/", guarded(&ReviewSite::handleList));
  server.Get(playtest, guarded(&ReviewSite::handlePlaytest));
  server.Get(playtest + "/touches\\.json", guarded(&ReviewSite::handleTouches));
  server.Get(playtest + "/(game|input)\\.(evt|csv)", guarded(&ReviewSite::handleDownload));
  server.Get("/review/static/(review\\.js|review\\.css)", guarded(&ReviewSite::handleAsset));
  server.Get("/review/.*", guarded(&ReviewSite::handleNotFound));
}

ReviewedFile ReviewSite::reviewFile(std::string_view playtest, std::string_view stream,
                                    std::optional<std::vector<std::uint8_t>>* bytes) {
  ReviewedFile file{std::string(stream), _source.fileInfo(playtest, stream), std::nullopt};
  if (!file.info) {
    return file;
  }
  auto read = _source.readFile(playtest, stream);
  if (read) {
    evt::EventFile decoded(*read);
    file.report = evt::EventFileChecker::check(decoded);
    // The bytes read, not the earlier look, say how large the checked file was.
    file.info->size = read->size();
  }
  if (bytes) {
    *bytes = std::move(read);
  }
  return file;
}

void ReviewSite::handleList(const httplib::Request&, httplib::Response& res) {
  std::vector<ReviewedPlaytest> listed;
  for (auto& playtest : _source.playtests()) {
    ReviewedPlaytest reviewed{std::move(playtest), {}};
    for (const char* stream : kStreams) {
      reviewed.files.push_back(reviewFile(reviewed.playtest.id, stream));
    }
    listed.push_back(std::move(reviewed));
  }
  html(res, 200, ReviewPages::list(listed));
}

void ReviewSite::handlePlaytest(const httplib::Request& req, httplib::Response& res) {
  auto playtest = _source.playtest(req.matches[1].str());
  if (!playtest) {
    html(res, 404, ReviewPages::message("Not found", "There is no such play-test."));
    return;
  }
  ReviewedPlaytest reviewed{*playtest, {}};
  evt::GameEventList events;
  std::optional<std::uint64_t> touchesWithoutPosition;
  for (const char* stream : kStreams) {
    std::optional<std::vector<std::uint8_t>> bytes;
    reviewed.files.push_back(reviewFile(playtest->id, stream, &bytes));
    if (!bytes) continue;
    evt::EventFile file(std::move(*bytes));
    if (file.kind() == evt::EventFileKind::game && std::string_view(stream) == "game") {
      events = evt::GameEventReader::read(file);
    } else if (file.kind() == evt::EventFileKind::input && std::string_view(stream) == "input") {
      touchesWithoutPosition =
          evt::Heatmap::touchesWithoutPosition(evt::InputEventReader::read(file));
    }
  }
  html(res, 200, ReviewPages::playtest(reviewed, events, touchesWithoutPosition));
}

void ReviewSite::handleTouches(const httplib::Request& req, httplib::Response& res) {
  std::optional<std::vector<std::uint8_t>> bytes;
  if (_source.playtest(req.matches[1].str())) {
    bytes = _source.readFile(req.matches[1].str(), "input");
  }
  evt::InputEventList list;
  if (bytes) {
    evt::EventFile file(std::move(*bytes));
    if (file.kind() == evt::EventFileKind::input) {
      list = evt::InputEventReader::read(file);
    }
  }
  res.status = 200;
  res.set_content(touchesJson(list).dump(), "application/json");
}

void ReviewSite::handleDownload(const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.matches[1].str();
  const std::string stream = req.matches[2].str();
  const bool csv = req.matches[3].str() == "csv";
  std::optional<std::vector<std::uint8_t>> bytes;
  if (_source.playtest(id)) {
    bytes = _source.readFile(id, stream);
  }
  if (!bytes) {
    html(res, 404, ReviewPages::message("Not found", "This file has not been received."));
    return;
  }
  const std::string name = id + "-" + stream + (csv ? ".csv" : ".evt");
  res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  res.status = 200;
  if (!csv) {
    res.set_content(std::string(bytes->begin(), bytes->end()), "application/octet-stream");
    return;
  }
  evt::EventFile file(std::move(*bytes));
  std::ostringstream out;
  if (file.kind() == evt::EventFileKind::game && stream == "game") {
    evt::EventPrinter::writeCsv(evt::GameEventReader::read(file), out);
  } else if (file.kind() == evt::EventFileKind::input && stream == "input") {
    evt::EventPrinter::writeCsv(evt::InputEventReader::read(file), out);
  } else {
    res.set_header("Content-Disposition", "inline");
    html(res, 422,
         ReviewPages::message("Not an event file", "This file is not an event file of its kind."));
    return;
  }
  res.set_content(out.str(), "text/csv; charset=utf-8");
}

void ReviewSite::handleAsset(const httplib::Request& req, httplib::Response& res) {
  res.status = 200;
  if (req.matches[1].str() == "review.js") {
    res.set_content(std::string(ReviewAssets::script()), "text/javascript; charset=utf-8");
  } else {
    res.set_content(std::string(ReviewAssets::styleSheet()), "text/css; charset=utf-8");
  }
}

void ReviewSite::handleNotFound(const httplib::Request&, httplib::Response& res) {
  html(res, 404, ReviewPages::message("Not found", "There is no such page."));
}

}  // namespace vantorix::service
