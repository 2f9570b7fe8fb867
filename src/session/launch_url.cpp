#include "session/launch_url.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "session/percent_decoding.h"

namespace vantorix {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string_view> LaunchUrl::hostOf(std::string_view url) {
  // scheme ":" "//" [userinfo "@"] host [":" port] then "/", "?", "#" or the end.
  if (url.empty() || !isAsciiLetter(url[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < url.size() && (isAsciiLetter(url[i]) || isAsciiDigit(url[i]) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (url.substr(i, 3) != "://") return std::nullopt;
  std::string_view authority = url.substr(i + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return host;
}

std::string LaunchUrl::rewriteSeparators(std::string query) {
  // One pass over the text, so that a long URL costs its length and no more.
  // No key holds an "&", so one "&" can start at most one of them.
  static constexpr std::string_view keys[] = {"recordingStartedAt", "gameEventUrl", "inputEventUrl"};
  std::string rewritten;
  rewritten.reserve(query.size() + query.size() / 8);
  const std::string_view text = query;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool separates =
        text[at] == '&' && std::any_of(std::begin(keys), std::end(keys), [&](std::string_view key) {
          return text.substr(at + 1, key.size()) == key;
        });
    if (separates) {
      rewritten += "||";
    } else {
      rewritten += text[at];
    }
  }
  return rewritten;
}

std::int64_t LaunchUrl::readDecimal(std::string_view text) {
  static_assert(sizeof(long long) == sizeof(std::int64_t));
  // strtoll saturates at the bounds and stops at the first character that is
  // not a digit, including a zero byte inside the text.
  const std::string terminated(text);
  return std::strtoll(terminated.c_str(), nullptr, 10);
}

std::optional<LaunchUrl> LaunchUrl::parse(std::string_view url) {
  if (hostOf(url) != std::string_view("validate")) return std::nullopt;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  // A "#" is not special here: it stays part of the query.
  const auto decoded = PercentDecoding::decode(rewriteSeparators(std::string(url.substr(question + 1))));
  if (!decoded) return LaunchUrl({});
  return LaunchUrl(parseQueryString(*decoded));
}

std::map<std::string, std::string> LaunchUrl::parseQueryString(std::optional<std::string> query) {
  std::map<std::string, std::string> pairs;
  if (!query) return pairs;
  const std::string_view text = *query;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find("||", start);
    const auto component = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Only the first "=" separates, so a value may hold more of them. A
    // component without one, or that does not decode, carries no pair.
    if (const auto equals = component.find('='); equals != std::string_view::npos) {
      auto key = PercentDecoding::decode(component.substr(0, equals));
      auto value = PercentDecoding::decode(component.substr(equals + 1));
      if (key && value) {
        // A plus sign stays encoded, so that an upload address keeps it as written.
        std::string rewritten;
        for (char c : *value) {
          if (c == '+') {
            rewritten += "%2B";
          } else {
            rewritten += c;
          }
        }
        pairs[std::move(*key)] = std::move(rewritten);
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return pairs;
}

std::optional<std::string> LaunchUrl::value(const std::string& key) const {
  const auto it = _pairs.find(key);
  if (it == _pairs.end()) return std::nullopt;
  return it->second;
}

std::int64_t LaunchUrl::recordingStart() const {
  const auto text = value("recordingStartedAt");
  return text ? readDecimal(*text) : 0;
}

bool LaunchUrl::configuresRecording() const {
  const auto game = gameEventUrl();
  const auto input = inputEventUrl();
  return (game && !game->empty()) || (input && !input->empty());
}

}  // namespace vantorix
