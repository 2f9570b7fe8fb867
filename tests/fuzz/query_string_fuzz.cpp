// The launch URL's query: arbitrary text as a query, as a whole URL and as the
// query of a launch URL handed to processUrlRequest. Beyond not crashing, the
// kit's split must agree with a plain reference of the same rules, every value
// must keep its plus signs encoded, and what the kit stores (the token, the
// player identifier, the recording state) must be what the URL carried.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vantorix_sdk/exported_variables.h"
#include "session/launch_url.h"
#include "platform/text/utf8.h"
#include "session/percent_decoding.h"
#include "vantorix_sdk/vantorix_sdk.h"

namespace {

using Pairs = std::map<std::string, std::string>;

// Gives -1 for anything but a hex digit, so a caller must test the sign before combining two
// results. For "2B" the digits are 2 and 11, which make 2 * 16 + 11 = 43, a plus sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Well-formed UTF-8 by the table of valid byte sequences.
bool referenceUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // These bounds apply only to the first continuation byte; later ones always use 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      // After 0xE0 a lower second byte would be an overlong form, and after 0xED a higher one
      // would encode a surrogate, as ED A0 80 does for U+D800.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      // The same idea for four bytes: below F0 90 the form is overlong, above F4 8F it passes
      // U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the text
    // is refused before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      const unsigned char low = k == 1 ? lo : 0x80;
      const unsigned char high = k == 1 ? hi : 0xBF;
      if (c < low || c > high) return false;
    }
    i += n + 1;
  }
  return true;
}

// One broken escape or a result that is not UTF-8 refuses the whole text. Empty text decodes to an
// empty string, and a plus sign stays a plus sign.
std::optional<std::string> referenceDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must be there: "%4" is refused (0 + 2 >= 2), "%41" goes on.
    if (i + 2 >= s.size()) return std::nullopt;
    const int high = hexValue(s[i + 1]);
    const int low = hexValue(s[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked after decoding, because one character may span several escapes: "%C3%A9" passes, "%C3"
  // alone does not.
  if (!referenceUtf8(out)) return std::nullopt;
  return out;
}

// The search resumes after each match in the source, so inserted text is never searched again. An
// empty search text would keep the loop from advancing.
std::string replaceEvery(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto next = text.find(from, at);
    if (next == std::string::npos) break;
    out.append(text, at, next - at).append(to);
    at = next + from.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

// "a=1||b=2=3||c" gives a as "1" and b as "2=3"; c has no equals sign and is dropped. A single "&"
// does not split.
Pairs referenceQuery(std::string_view text) {
  Pairs pairs;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find("||", start);
    const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const auto eq = part.find('='); eq != std::string_view::npos) {
      auto key = referenceDecode(part.substr(0, eq));
      auto value = referenceDecode(part.substr(eq + 1));
      // A pair with an undecodable half is dropped alone, and a repeated key keeps its last value.
      // Encoding after decoding makes "+" and "%2B" both end as "%2B".
      if (key && value) pairs[*key] = replaceEvery(*value, "+", "%2B");
    }
    // Tested after the part is handled, so the last part, or a text without a separator, still
    // counts.
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return pairs;
}

// A token the kit takes: UTF-8 without control characters, at least 48
// UTF-16 code units long.
bool isAcceptableToken(const std::string& text) {
  if (!vantorix::platform::isValidUtf8(text)) return false;
  std::size_t units = 0;
  for (char32_t c : vantorix::platform::decodeUtf8(text)) {
    if (c < 0x20 || c == 0x7F) return false;
    units += c > 0xFFFF ? 2 : 1;
  }
  return units >= 48;
}

bool isAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c > 0x7F) return false;
  }
  return true;
}

// The token and the identifier always go together.
void checkIdentity() {
  const auto token = vantorix::_authToken.get();
  const auto id = vantorix::_userId.get();
  if (!token) {
    FUZZ_CHECK(id == "no-user-id", "no token but an identifier");
  } else {
    FUZZ_CHECK(isAcceptableToken(*token), "a token that should have been refused is in force");
    if (isAscii(*token)) {
      FUZZ_CHECK(id == token->substr(24, 24), "the identifier is not characters 24 to 47 of the token");
    } else {
      FUZZ_CHECK(token->find(id) != std::string::npos, "the identifier is not part of the token");
    }
  }
}

void checkProcessed(const std::string& url) {
  const auto tokenBefore = vantorix::_authToken.get();
  vantorix::VantorixSDK::sharedInstance().processUrlRequest(url);
  checkIdentity();
  const auto launch = vantorix::LaunchUrl::parse(url);
  const auto token = launch ? launch->launchToken() : std::nullopt;
  if (!token) {
    FUZZ_CHECK(vantorix::_authToken.get() == tokenBefore, "a URL without a token changed the token");
  } else if (isAcceptableToken(*token)) {
    FUZZ_CHECK(vantorix::_authToken.get() == token, "the launch token was not taken");
  } else {
    FUZZ_CHECK(!vantorix::_authToken.get(), "a short or unprintable token was kept");
  }
  if (launch && launch->configuresRecording()) {
    FUZZ_CHECK(vantorix::_gameEventUrl.get() == launch->gameEventUrl(), "the game address was not taken");
    FUZZ_CHECK(vantorix::_inputEventUrl.get() == launch->inputEventUrl(), "the input address was not taken");
    FUZZ_CHECK(vantorix::_recordingStartedAt.load() == launch->recordingStart(), "the recording start was not taken");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The explicit length keeps NUL bytes inside the text.
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The query helper on its own.
  const Pairs pairs = vantorix::VantorixSDK::parseQueryString(text);
  FUZZ_CHECK(pairs == referenceQuery(text), "parseQueryString differs from the reference split");
  for (const auto& [key, value] : pairs) {
    FUZZ_CHECK(value.find('+') == std::string::npos, "a value kept a plain plus sign");
    FUZZ_CHECK(vantorix::platform::isValidUtf8(key), "a key is not UTF-8");
    FUZZ_CHECK(vantorix::platform::isValidUtf8(value), "a value is not UTF-8");
  }
  // Both sides are optionals, so they must also agree on which texts are refused.
  FUZZ_CHECK(vantorix::PercentDecoding::decode(text) == referenceDecode(text),
             "percent-decoding differs from the reference");

  // The text as the query of a launch URL: rewritten, decoded whole, split.
  const auto launch = vantorix::LaunchUrl::parse("game-scheme://validate?" + text);
  FUZZ_CHECK(launch.has_value(), "a launch URL with host validate and a query was not taken");
  // Only these three names turn their "&" into a separator, and before decoding.
  // "launchToken=T&gameEventUrl=U&n=60" becomes two pairs, the second with value "U&n=60".
  const std::string rewritten =
      replaceEvery(replaceEvery(replaceEvery(text, "&recordingStartedAt", "||recordingStartedAt"),
                                "&gameEventUrl", "||gameEventUrl"),
                   "&inputEventUrl", "||inputEventUrl");
  // This decodes once and referenceQuery decodes each half again, so "%2541" becomes "%41" and
  // then "A". A broken escape at this first pass leaves no pairs at all.
  const auto decoded = referenceDecode(rewritten);
  FUZZ_CHECK(launch->pairs() == (decoded ? referenceQuery(*decoded) : Pairs{}),
             "launch URL pairs differ from the reference");
  (void)launch->recordingStart();
  (void)launch->configuresRecording();

  // The text as a whole URL: only host "validate" with a "?" is for the kit.
  if (const auto url = vantorix::LaunchUrl::parse(text)) {
    FUZZ_CHECK(vantorix::LaunchUrl::hostOf(text) == std::string_view("validate"), "wrong host taken");
    FUZZ_CHECK(text.find('?') != std::string::npos, "a URL without a query was taken");
  }

  // What the kit does with them.
  checkProcessed("game-scheme://validate?" + text);
  // Runs on the state left by the call above, so a text without a token must leave that token
  // alone.
  checkProcessed(text);
  return 0;
}
