/*
 * Checks the operator's web pages over recorded play-tests, from password parsing up to whole HTTP
 * answers. The plain tests call the password, throttle, address and formatting helpers directly.
 * The fixture's tests talk to a real server on loopback: start() builds the service, server and
 * client, playtestWith() uploads recordings to their signed addresses, and get() asks with the
 * operator's password. The answers are then compared with the uploaded bytes or with what the
 * event reader and printer make of them. start() has to come first, because the other helpers use
 * what it creates; each test calls it itself and can adjust the settings.
 */
#include "review_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "event_printer.h"
#include "game_event_reader.h"
#include "service.h"
#include "service_server.h"
#include "support/temp_directory.h"
#include "touch_density.h"

namespace vantorix::service {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Its 17 characters clear the minimum of twelve that OperatorPassword::fromSettings() enforces.
constexpr const char* kOperatorPassword = "review me, please";

std::string base64(const std::string& text) {
  // The reported length includes the terminating zero: the 15 bytes of "operator:s3cret" need 20
  // characters and the zero, 21 in all.
  std::string encoded(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.pop_back();  // the terminating zero
  return encoded;
}

std::string basic(const std::string& credentials) { return "Basic " + base64(credentials); }

// Writes each word as four bytes, lowest first, so 300 becomes 2C 01 00 00; the cast to unsigned
// keeps a negative word's bits. In the records of these tests the first word is the time in
// milliseconds, the second the number of words from itself on, the fourth 6 for a position or 7
// for an end, and the fifth the marker.
std::string inputRecord(std::vector<std::int32_t> words) {
  std::string bytes;
  for (auto word : words) {
    auto value = static_cast<std::uint32_t>(word);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  }
  return bytes;
}

// Two events, at 250 and 1500 ms, so the file lasts 1250 ms. Their texts hold markup, quotes and
// an ampersand, which the pages must show escaped and the refusals must not show at all.
const std::string kGameFile =
    "GEV\n1\n"
    "{\"a\": \"<img src=x onerror=alert(1)>\", \"e\": \"chat\", \"t\": 250}\n"
    "{\"a\": \"{\\\"score\\\": 10}\", \"e\": \"hit & run\", \"t\": 1500}\n";
// A tap without movement (only its end), then a finger that moves and lifts.
const std::string kInputFile = std::string("INP\x02", 4) + inputRecord({100, 4, 0, 7, 0}) +
                               inputRecord({200, 7, 0, 6, 1, 1000, 2000, 0}) +
                               inputRecord({300, 7, 0, 6, 1, 3000, 4000, 0}) +
                               inputRecord({400, 4, 0, 7, 1});

class ReviewSiteTest : public ::testing::Test {
 protected:
  // The server refers to the service and so goes first. Resetting an empty pointer does nothing,
  // so this also works when start() stopped halfway.
  void TearDown() override {
    _server.reset();
    _service.reset();
  }

  // `adjust` runs after the defaults are set and before the service is built, so it can override
  // them; later changes to its Settings would not be seen. The player's name holds markup, to show
  // up any page that prints it unescaped.
  void start(const std::string& operatorPassword,
             const std::function<void(Settings&)>& adjust = [](Settings&) {}) {
    Settings settings;
    settings.dataDir = _root / "data";
    settings.operatorPassword = operatorPassword;
    adjust(settings);
    _service = std::make_unique<Service>(settings);
    _service->players().add("<b>bob</b>", "player password");
    _server = std::make_unique<ServiceServer>(*_service);
    // Port 0 asks the system for a free port. The client needs the result, so it is made after
    // bind(); it connects only when the first request is sent.
    _port = _server->bind("127.0.0.1", 0);
    _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
    _server->start();
  }

  // A play-test whose files arrive as the kit sends them: a PUT to the signed address.
  std::string playtestWith(const std::optional<std::string>& game,
                           const std::optional<std::string>& input) {
    // A stream given as nullopt is not uploaded and stays "not received"; the play-test exists all
    // the same.
    PlaytestStart start = _service->startPlaytest("<b>bob</b>");
    for (const auto& [url, body] :
         {std::pair{start.gameEventUrl, game}, {start.inputEventUrl, input}}) {
      if (!body) continue;
      auto res = _client->Put(url.substr(url.find("/u/")), *body, "application/octet-stream");
      // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
      // returns a value. `res` is tested first because it is empty when the request got no answer.
      EXPECT_TRUE(res && res->status == 200);
    }
    return start.playtest.id;
  }

  // Sends the header exactly as given, so an empty string stands for a client without credentials.
  httplib::Result get(const std::string& path, const std::string& authorization) {
    return _client->Get(path, {{"Authorization", authorization}});
  }
  httplib::Result get(const std::string& path) {
    return get(path, basic(std::string("operator:") + kOperatorPassword));
  }

  test::TempDirectory _root{"vreview"};
  std::unique_ptr<Service> _service;
  std::unique_ptr<ServiceServer> _server;
  std::unique_ptr<httplib::Client> _client;
  int _port = 0;
};

TEST(OperatorPassword, AdmitsOnlyTheOperatorWithTheExactPassword) {
  // The constructor takes this six-character password; the minimum length is checked in
  // fromSettings().
  OperatorPassword password("s3cret");
  struct Case {
    const char* name;
    std::string authorization;
    bool admitted;
  };
  const Case cases[] = {
      {"right", basic("operator:s3cret"), true},
      {"scheme in lower case", "basic " + base64("operator:s3cret"), true},
      {"wrong password", basic("operator:s3creT"), false},
      {"a prefix of the password", basic("operator:s3cre"), false},
      {"the password and more", basic("operator:s3cret "), false},
      {"another user", basic("admin:s3cret"), false},
      {"no user", basic(":s3cret"), false},
      {"not base64", "Basic operator:s3cret", false},
      {"another scheme", "Bearer " + base64("operator:s3cret"), false},
      {"nothing", "", false},
  };
  // The near misses differ by one character, one missing or one added, so a comparison that stops
  // early or ignores length or case would fail here. Only the scheme's name may vary in case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(password.admits(c.authorization), c.admitted);
  }
}

TEST(OperatorPassword, ComesFromTheEnvironmentOrAnOwnerOnlyFile) {
  test::TempDirectory dir("vopw");
  auto file = dir / "password";
  // The temporary stream closes at the end of its statement, so the text is in the file before the
  // mode changes. The chmod is needed every time: rewriting an existing file keeps its old mode,
  // and a new one depends on the umask.
  auto write = [&](const std::string& text, mode_t mode) {
    std::ofstream(file, std::ios::trunc) << text;
    ::chmod(file.c_str(), mode);
  };
  Settings settings;
  EXPECT_FALSE(OperatorPassword::fromSettings(settings)) << "no password keeps the page off";

  settings.operatorPasswordFile = file;
  // Only the first line counts, and its carriage return is dropped as well.
  write("from the file\r\nsecond line\n", 0600);
  auto fromFile = OperatorPassword::fromSettings(settings);
  ASSERT_TRUE(fromFile);
  EXPECT_TRUE(fromFile->admits(basic("operator:from the file")));

  // With both set, the password given directly wins over the file.
  settings.operatorPassword = "from the environment";
  EXPECT_TRUE(
      OperatorPassword::fromSettings(settings)->admits(basic("operator:from the environment")));
  // Cleared so that the file is used again; otherwise the refusals below would never be reached.
  settings.operatorPassword.clear();

  // Group may read, others may read, group may write: each of these alone is enough for a refusal.
  for (mode_t mode : {0640, 0604, 0620}) {
    write("readable by others", mode);
    EXPECT_THROW(OperatorPassword::fromSettings(settings), std::runtime_error) << std::oct << mode;
  }
  write("\n", 0600);
  EXPECT_THROW(OperatorPassword::fromSettings(settings), std::runtime_error) << "empty password";
  // A file that is named but missing is an error, unlike no file at all, which just turns the page
  // off.
  settings.operatorPasswordFile = file.string() + ".missing";
  EXPECT_THROW(OperatorPassword::fromSettings(settings), std::runtime_error);
}

TEST(OperatorPassword, IsRefusedAtStartWhenShorterThanTwelveCharacters) {
  Settings settings;
  // Length is counted in characters, not bytes: the first has 11 characters, and the second is six
  // two-byte letters, which make 12 bytes but only 6 characters.
  for (const char* password : {"eleven char", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}) {
    settings.operatorPassword = password;
    try {
      OperatorPassword::fromSettings(settings);
      // Reached only when fromSettings() did not throw. The try block is there so that the message
      // can be compared too.
      ADD_FAILURE() << password << " was taken";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the operator password must be at least 12 characters long");
    }
  }
  settings.operatorPassword = "twelve chars";
  EXPECT_TRUE(OperatorPassword::fromSettings(settings));
}

TEST(PasswordThrottle, HoldsAClientBackLongerAfterEachWrongPasswordPastFive) {
  auto now = PasswordThrottle::Clock::time_point{};
  // The throttle reads the time through this lambda, which captures `now` by reference, so moving
  // `now` moves its clock without any waiting.
  PasswordThrottle throttle([&] { return now; });
  using std::chrono::seconds;
  for (int i = 0; i < 4; ++i) {
    throttle.failed("a");
    EXPECT_EQ(throttle.waitFor("a"), seconds(0)) << "four are free";
  }
  throttle.failed("a");
  // The fifth failure starts the first wait, and from there each failure doubles it: the nth waits
  // 2^(n-5) seconds, so 1, 2, 4 and 8 for the fifth to the eighth.
  EXPECT_EQ(throttle.waitFor("a"), seconds(1));
  EXPECT_EQ(throttle.waitFor("b"), seconds(0)) << "another client is not held back";
  now += std::chrono::milliseconds(400);
  // 600 ms remain, reported as a whole second; rounding down would tell the client to come back
  // too early.
  EXPECT_EQ(throttle.waitFor("a"), seconds(1)) << "rounded up";
  now += std::chrono::milliseconds(600);
  EXPECT_EQ(throttle.waitFor("a"), seconds(0));
  for (seconds expected : {seconds(2), seconds(4), seconds(8)}) {
    throttle.failed("a");
    EXPECT_EQ(throttle.waitFor("a"), expected);
    // Lets the wait run out exactly. The count of failures stays, so the next one doubles the wait
    // again.
    now += expected;
  }
  // Doubling twenty more times would go far beyond the cap, so this shows that the wait stops at
  // kLongestWait.
  for (int i = 0; i < 20; ++i) throttle.failed("a");
  EXPECT_EQ(throttle.waitFor("a"), PasswordThrottle::kLongestWait);
  // One right password forgets the failures and ends the wait at once.
  throttle.succeeded("a");
  EXPECT_EQ(throttle.waitFor("a"), seconds(0));
}

TEST(ReviewSite, LoopbackIsAnyOf127Slash8AndIPv6Loopback) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},        {"127.255.0.9", true}, {"::1", true},
      {"::ffff:127.0.0.2", true}, {"10.0.0.1", false},   {"128.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"fe80::1", false},    {"", false},
      {"localhost", false},
  };
  for (const auto& [address, loopback] : cases) {
    EXPECT_EQ(ReviewSite::isLoopback(address), loopback) << address;
  }
}

TEST(ReviewPages, EscapesEveryMarkupCharacterAndFormatsTimes) {
  // The ampersand of an existing "&amp;" is escaped again and gives "&amp;amp;", so text that
  // already looks escaped is shown letter for letter.
  EXPECT_EQ(ReviewPages::escape("<a href=\"x\" title='y'>&amp;</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  const std::pair<std::int64_t, const char*> offsets[] = {
      {0, "+0.000 s"},
      {1500, "+1.500 s"},
      {-250, "-0.250 s"},
      {-1001, "-1.001 s"},
      {INT64_MIN, "-9223372036854775.808 s"},
  };
  // In -250 the whole seconds are 0, so the minus sign has to be written apart from them.
  // INT64_MIN has no positive counterpart in 64 bits, so simply negating it would overflow.
  for (const auto& [ms, text] : offsets) EXPECT_EQ(ReviewPages::formatOffset(ms), text);
  EXPECT_EQ(ReviewPages::formatUnixTime(1797619304), "2026-12-18 18:41:44 UTC");
}

TEST_F(ReviewSiteTest, IsOffWithoutAnOperatorPassword) {
  start("");
  // get() sends the right header, so the 404 shows that the page is off and not merely locked.
  auto res = get("/review/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_FALSE(_server->servesReviewPage());
}

TEST_F(ReviewSiteTest, EveryAnswerNeedsThePasswordAndCarriesTheSecurityHeaders) {
  start(kOperatorPassword);
  std::string id = playtestWith(kGameFile, kInputFile);
  const std::string paths[] = {"/review/",
                               "/review/playtests/" + id,
                               "/review/playtests/" + id + "/touches.json",
                               "/review/playtests/" + id + "/game.evt",
                               "/review/static/review.js",
                               "/review/nowhere"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // Each round ends with the right password, which clears the count of failures; without that,
    // the wrong ones of six rounds would reach the throttle's limit and bring 429 instead of 401.
    for (const auto& authorization : {std::string(), basic("operator:wrong")}) {
      auto refused = get(path, authorization);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 401);
      EXPECT_THAT(refused->get_header_value("WWW-Authenticate"), HasSubstr("Basic realm="));
      // "onerror" stands in the uploaded game file, so finding it would mean that a refusal gave
      // away recorded text.
      EXPECT_THAT(refused->body, Not(HasSubstr("onerror")));
    }
    auto res = get(path);
    ASSERT_TRUE(res);
    // The unknown address is answered with 404, yet goes through the same password and header
    // checks as the real ones.
    EXPECT_EQ(res->status, path == "/review/nowhere" ? 404 : 200);
    const std::string csp = res->get_header_value("Content-Security-Policy");
    EXPECT_THAT(csp, HasSubstr("script-src 'self'"));
    EXPECT_THAT(csp, HasSubstr("frame-ancestors 'none'"));
    EXPECT_THAT(csp, Not(HasSubstr("unsafe-inline")));
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(ReviewSiteTest, FiveWrongPasswordsHoldTheClientBackEvenWithTheRightOne) {
  start(kOperatorPassword, [](Settings& settings) { settings.trustedProxies = {"127.0.0.2"}; });
  // The try that uses up the allowance is itself still answered with 401; the hold applies from
  // the next request on.
  for (int i = 0; i < PasswordThrottle::kFreeTries; ++i) {
    auto wrong = get("/review/", basic("operator:guess " + std::to_string(i)));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
  }
  // What an untrusted peer claims to forward for does not make it another client.
  auto held = _client->Get("/review/", {{"Authorization", basic(std::string("operator:") + kOperatorPassword)},
                                        {"X-Forwarded-For", "10.1.2.3"}});
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 429);
  // The first step of the throttle's waits, one second.
  EXPECT_EQ(held->get_header_value("Retry-After"), "1");
  EXPECT_EQ(held->get_header_value("X-Frame-Options"), "DENY");

  // Behind a trusted proxy each forwarded client counts on its own.
  httplib::Client proxy("127.0.0.1", _port);
  proxy.set_interface("127.0.0.2");
  auto forwarded = proxy.Get("/review/", {{"Authorization", basic(std::string("operator:") + kOperatorPassword)},
                                          {"X-Forwarded-For", "10.9.9.9, 10.1.2.3"}});
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->status, 200);
}

TEST_F(ReviewSiteTest, TheReviewPageAnswersOnlyUnderItsOwnNames) {
  start(kOperatorPassword, [](Settings& settings) { settings.publicHosts = {"review.example"}; });
  const std::string authorization = basic(std::string("operator:") + kOperatorPassword);
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + std::to_string(_port), 200},
      {"127.0.0.1", 200},
      {"REVIEW.example:8443", 200},
      {"rebound.example:" + std::to_string(_port), 421},
      {"127.0.0.1.rebound.example", 421},
  };
  // The loopback address passes with or without a port, and the configured name passes in any case
  // and with another port. The last host merely begins with the loopback address, so matching by
  // prefix would let it in; other names get 421.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto res = _client->Get("/review/", {{"Authorization", authorization}, {"Host", c.host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // The kit's questions are answered whatever the name.
    auto check = _client->Get("/m/launch/project/validate", {{"Host", c.host}, {"Authorization", "x"}});
    ASSERT_TRUE(check);
    // The token "x" is not valid, so "false" is the proper answer here. What matters is that the
    // question is answered under the refused names too.
    EXPECT_EQ(check->body, R"({"valid":false})");
  }
}

TEST_F(ReviewSiteTest, ListShowsEachPlaytestWithItsFilesSizesAndState) {
  start(kOperatorPassword);
  // Times are whole seconds, so the upload is bracketed by readings before and after it, and both
  // bounds are inclusive.
  const std::int64_t before = Service::nowSeconds();
  std::string whole = playtestWith(kGameFile, kInputFile);
  const std::int64_t after = Service::nowSeconds();
  // Appends a line that breaks off in the middle, which makes the game stream damaged; the input
  // stream is left out.
  std::string damaged = playtestWith(kGameFile + "{\"a\": \"cut", std::nullopt);
  // The receiver summarises after answering; this makes sure it has.
  _server->refresher().refreshAll();
  auto res = get("/review/");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const std::string& page = res->body;
  EXPECT_LT(page.find(damaged), page.find(whole)) << "newest first";
  EXPECT_THAT(page, HasSubstr("&lt;b&gt;bob&lt;/b&gt;"));
  EXPECT_THAT(page, Not(HasSubstr("<b>bob")));
  EXPECT_THAT(page, HasSubstr("data-stream=\"game\" data-status=\"whole\" data-size=\"" +
                              std::to_string(kGameFile.size()) + "\""));
  EXPECT_THAT(page, HasSubstr("data-stream=\"input\" data-status=\"whole\" data-size=\"" +
                              std::to_string(kInputFile.size()) + "\""));
  EXPECT_THAT(page, HasSubstr("data-stream=\"game\" data-status=\"damaged\""));
  EXPECT_THAT(page, HasSubstr("data-stream=\"input\" data-status=\"not received\""));
  auto uploaded = _service->recordings().lastUploadAt(whole, "game");
  ASSERT_TRUE(uploaded);
  EXPECT_GE(*uploaded, before);
  EXPECT_LE(*uploaded, after);
  EXPECT_THAT(page, HasSubstr(ReviewPages::formatSize(kGameFile.size()) +
                              ", 2 events <span class=\"status whole\">whole</span> <span "
                              "class=\"upload\">last upload " +
                              ReviewPages::formatUnixTime(*uploaded)));
  // A stream that never arrived has no upload time, rather than a time of zero.
  EXPECT_FALSE(_service->recordings().lastUploadAt(damaged, "input"));
}

TEST_F(ReviewSiteTest, ListPagesSearchesAndSortsFromTheIndexWithoutReadingAFile) {
  start(kOperatorPassword);
  _service->players().add("carol & co", "pw");
  std::vector<std::string> bobs;
  // One more than a page holds, and carol's comes on top. Newest first, page one shows carol and
  // the bobs down to bobs[2], which leaves bobs[1] and bobs[0] for page two.
  for (int i = 0; i < ListView::kPageSize + 1; ++i) {
    bobs.push_back(_service->startPlaytest("<b>bob</b>").playtest.id);
  }
  PlaytestStart carol = _service->startPlaytest("carol & co");
  for (const auto& url : {carol.gameEventUrl}) {
    ASSERT_EQ(_client->Put(url.substr(url.find("/u/")), kGameFile, "application/octet-stream")->status,
              200);
  }
  // Must run before the file is removed below, since the index gets its size, event count and
  // length from the file.
  _server->refresher().refreshAll();
  // Gone from the store, still in the index: the list never reads a file.
  std::filesystem::remove(*_service->uploads().pathFor(carol.playtest.id, "game"));

  auto first = get("/review/");
  ASSERT_EQ(first->status, 200);
  EXPECT_THAT(first->body, HasSubstr("data-playtest=\"" + carol.playtest.id + "\""));
  EXPECT_THAT(first->body, HasSubstr("data-status=\"whole\" data-size=\"" +
                                     std::to_string(kGameFile.size()) + "\" data-events=\"2\""));
  // The length is the span between the two events: 1500 - 250 = 1250 ms.
  EXPECT_THAT(first->body, HasSubstr("<td class=\"length\" data-ms=\"1250\">" +
                                     ReviewPages::formatLength(1250) + "</td>"));
  EXPECT_THAT(first->body, HasSubstr("<a rel=\"next\" href=\"/review/?page=2\">"));
  EXPECT_THAT(first->body, Not(HasSubstr("data-playtest=\"" + bobs[0] + "\"")))
      << "the oldest is on the next page";
  auto second = get("/review/?page=2");
  EXPECT_THAT(second->body, HasSubstr("data-playtest=\"" + bobs[0] + "\""));
  EXPECT_THAT(second->body, HasSubstr("<a rel=\"prev\" href=\"/review/?page=1\">"));
  EXPECT_THAT(second->body, Not(HasSubstr("rel=\"next\"")));

  // The query decodes to "CAROL &", which finds "carol & co" by a part of the name and regardless
  // of case. It comes back in the search field as typed, but escaped.
  auto searched = get("/review/?player=CAROL%20%26&sort=length");
  EXPECT_THAT(searched->body, HasSubstr("data-playtest=\"" + carol.playtest.id + "\""));
  EXPECT_THAT(searched->body, Not(HasSubstr("data-playtest=\"" + bobs[0] + "\"")));
  EXPECT_THAT(searched->body, HasSubstr("value=\"CAROL &amp;\""));
  EXPECT_THAT(searched->body, HasSubstr("<option value=\"length\" selected>"));
  // The bobs have no recording, so carol's 1250 ms put hers ahead even of the newest of them.
  auto longest = get("/review/?sort=length");
  EXPECT_LT(longest->body.find(carol.playtest.id), longest->body.find(bobs.back()))
      << "the one with a recording is the longest";
  // Zero, text and a number too large to use all fall back to page one. A usable number past the
  // end, as in page 9 below, gives an empty page instead.
  for (const char* odd : {"/review/?page=0", "/review/?page=x", "/review/?page=99999999999999"}) {
    SCOPED_TRACE(odd);
    auto res = get(odd);
    ASSERT_EQ(res->status, 200);
    EXPECT_THAT(res->body, HasSubstr("<span id=\"page\">page 1</span>"));
  }
  EXPECT_THAT(get("/review/?page=9")->body, HasSubstr("No play-tests here."));
}

TEST_F(ReviewSiteTest, PlaytestPageShowsEventsAsTextAndTheCheckersReport) {
  start(kOperatorPassword);
  // The cut line begins right after the whole events, so the checker must report its problem at
  // offset kGameFile.size() and still count the two events before it.
  std::string id = playtestWith(kGameFile + "{\"a\": \"cut", kInputFile);
  auto res = get("/review/playtests/" + id);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const std::string& page = res->body;
  EXPECT_THAT(page, HasSubstr("<td class=\"text\">&lt;img src=x onerror=alert(1)&gt;</td>"));
  EXPECT_THAT(page, Not(HasSubstr("<img")));
  EXPECT_THAT(
      page,
      HasSubstr("<tr data-name=\"hit &amp; run\"><td class=\"time\" data-ms=\"1500\">+1.500 s"));
  EXPECT_THAT(page, HasSubstr("<option value=\"chat\">chat (1)</option>"));
  // The same checker and summary as vantorix-evt check.
  EXPECT_THAT(page, HasSubstr("game: offset " + std::to_string(kGameFile.size()) + ": "));
  EXPECT_THAT(page, HasSubstr("game event file: 2 events, 1250 ms, damaged (1 problem)"));
  EXPECT_THAT(page, HasSubstr("input event file: 4 events, 300 ms, ok"));
  EXPECT_THAT(page, HasSubstr("data-count=\"1\">1 touch had no position"));
  // Both streams' events span 100 to 1500 ms: the length and the clock times follow.
  EXPECT_THAT(page, HasSubstr("<dd id=\"length\">1.4 s</dd>"));
  // The page's counts leave out the broken line, and the touch count is of records, not of
  // fingers: four records come from two touches.
  EXPECT_THAT(page, HasSubstr("<dd id=\"game-event-count\">2</dd>"));
  EXPECT_THAT(page, HasSubstr("<dd id=\"touch-record-count\">4</dd>"));
  EXPECT_THAT(page, HasSubstr("<dd id=\"starts\">"));

  // A stream holding the other kind of file is damaged, and says why.
  std::string swapped = playtestWith(kInputFile, kGameFile);
  auto wrong = get("/review/playtests/" + swapped);
  ASSERT_TRUE(wrong);
  EXPECT_THAT(wrong->body, HasSubstr("game: holds an input event file, not a game event file"));
  EXPECT_THAT(wrong->body, HasSubstr("input: holds a game event file, not an input event file"));
  // Neither stream may pass as whole: both files are well formed, but each lies in the other's
  // place.
  EXPECT_THAT(wrong->body, Not(HasSubstr(">whole<")));
  EXPECT_THAT(wrong->body, HasSubstr("<p id=\"no-events\">"));
  EXPECT_THAT(wrong->body, HasSubstr("<dd id=\"length\">no events received</dd>"));

  // An identifier of the right shape that belongs to no play-test, so this is an unknown one
  // rather than a malformed address.
  auto missing = get("/review/playtests/0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// The walk over a big recording takes seconds: the page's top, which needs
// nothing from the files, goes out before it, and the rest follows.
TEST_F(ReviewSiteTest, APlaytestPagesTopGoesOutBeforeItsFilesAreWalked) {
  start(kOperatorPassword);
  const std::string path = "/review/playtests/" + playtestWith(kGameFile, kInputFile);
  // Fetched in one go first, to have something to compare the joined pieces with.
  auto whole = get(path);
  ASSERT_TRUE(whole);
  std::vector<std::string> pieces;
  auto res = _client->Get(path,
                          {{"Authorization", basic(std::string("operator:") + kOperatorPassword)},
                           {"Accept-Encoding", "identity"}},
                          [&](const char* data, std::size_t length) {
                            // Keeps the pieces apart as they arrive, so the first can be checked
                            // on its own. "identity" keeps the answer uncompressed, or the pieces
                            // could not be searched for text.
                            pieces.emplace_back(data, length);
                            return true;
                          });
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
  ASSERT_FALSE(pieces.empty());
  EXPECT_THAT(pieces.front(), HasSubstr("<h1>Play-test <span id=\"playtest-id\">"));
  // The facts depend on the walk over the files, so they must not be in the first piece; if they
  // were, the page would have waited for the walk.
  EXPECT_THAT(pieces.front(), Not(HasSubstr("id=\"facts\"")));
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, whole->body);
}

TEST_F(ReviewSiteTest, DownloadsAreTheStoredBytesAndTheirCsv) {
  start(kOperatorPassword);
  std::string id = playtestWith(kGameFile, kInputFile);
  auto original = get("/review/playtests/" + id + "/input.evt");
  ASSERT_TRUE(original);
  // std::string compares by length, so the many zero bytes of the input file are compared as well.
  EXPECT_EQ(original->body, kInputFile);
  EXPECT_THAT(original->get_header_value("Content-Disposition"),
              HasSubstr("attachment; filename=\"" + id + "-input.evt\""));

  auto csv = get("/review/playtests/" + id + "/game.csv");
  ASSERT_TRUE(csv);
  // The expected text comes from the same reader and printer that the event tools offer, run over
  // the uploaded bytes, so the download cannot drift from their format.
  std::ostringstream expected;
  evt::EventPrinter::writeCsv(evt::GameEventReader::read(evt::EventFile(
                                  std::vector<std::uint8_t>(kGameFile.begin(), kGameFile.end()))),
                              expected);
  EXPECT_EQ(csv->body, expected.str());
  EXPECT_THAT(csv->get_header_value("Content-Type"), HasSubstr("text/csv"));

  // The play-test exists but nothing was uploaded, so its file is answered with 404.
  std::string without = playtestWith(std::nullopt, std::nullopt);
  auto none = get("/review/playtests/" + without + "/game.evt");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

TEST_F(ReviewSiteTest, ADownloadGivesOneRangeAtMostAndNeverBuildsManyInMemory) {
  start(kOperatorPassword);
  std::string id = playtestWith(kGameFile, kInputFile);
  const std::string path = "/review/playtests/" + id + "/game.evt";
  auto withRange = [&](const std::string& range) {
    return _client->Get(path, {{"Authorization", basic(std::string("operator:") + kOperatorPassword)},
                               {"Range", range}});
  };
  auto one = withRange("bytes=0-2");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 206);
  // Both ends of a range are included, so 0-2 is three bytes.
  EXPECT_EQ(one->body, "GEV");
  std::string forty = "bytes=0-0";
  // Adds single bytes 1 to 39 to byte 0, forty ranges in all.
  for (int i = 1; i < 40; ++i) forty += "," + std::to_string(i) + "-" + std::to_string(i);
  for (const std::string& many : {std::string("bytes=0-1,3-4"), forty}) {
    auto whole = withRange(many);
    ASSERT_TRUE(whole);
    // With more than one range the header is ignored: the whole file comes with 200, not 206 and
    // not as a multipart body.
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, kGameFile);
    EXPECT_THAT(whole->get_header_value("Content-Type"), Not(HasSubstr("multipart")));
  }
  auto beyond = withRange("bytes=99999-");
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  // A refused range still tells the file's size, so the client can ask again within it.
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */" + std::to_string(kGameFile.size()));
}

// The answers the HTTP library makes on its own, before any handler, carry
// the same headers as the review page's.
TEST_F(ReviewSiteTest, TheLibrarysOwnErrorAnswersCarryTheSecurityHeaders) {
  start(kOperatorPassword);
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"unknown method", "BREW /review/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400"},
      {"address too long", "GET /review/" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n", "414"},
      {"no handler for the method", "DELETE /review/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "40"},
      {"bad range", "GET /review/ HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=z\r\n\r\n", "416"},
  };
  // Written to a plain socket, because a client library would not send such requests as they
  // stand. They carry no password, and the headers have to be there all the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // MSG_NOSIGNAL turns a connection closed early into an error that the assertion reports;
    // otherwise SIGPIPE would end the test program.
    ASSERT_EQ(::send(socket, c.request.data(), c.request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.request.size()));
    std::string answer;
    char buffer[4096];
    // Reads until the blank line that ends the headers, or until the connection closes or fails.
    // The body is not needed.
    for (ssize_t got; answer.find("\r\n\r\n") == std::string::npos &&
                      (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(socket);
    // Checks that the answer starts with this text. The status "40" is a prefix, so the case
    // without a handler accepts 400 to 409.
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << answer;
    EXPECT_THAT(answer, HasSubstr("Content-Security-Policy: default-src 'none'"));
    EXPECT_THAT(answer, HasSubstr("X-Frame-Options: DENY"));
    EXPECT_THAT(answer, HasSubstr("X-Content-Type-Options: nosniff"));
  }
}

// Brotli at the library's level took seconds for one big page: answers are
// gzip at a fast level when the client takes it, or plain.
TEST_F(ReviewSiteTest, BigAnswersAreGzipWhenAcceptedAndNeverBrotli) {
  start(kOperatorPassword);
  std::string game = "GEV\n1\n";
  for (int i = 0; i < 200; ++i) {
    game += "{\"a\": \"event " + std::to_string(i) + "\", \"e\": \"tick\", \"t\": " +
            std::to_string(i) + "}\n";
  }
  std::string id = playtestWith(game, kInputFile);
  httplib::Client plain("127.0.0.1", _port);
  // Without this the client would unpack the body itself, and the test could not compare what was
  // really sent.
  plain.set_decompress(false);
  const std::string authorization = basic(std::string("operator:") + kOperatorPassword);
  const std::string base = "/review/playtests/" + id;
  for (const std::string& path : {std::string("/review/"), base, base + "/game.csv", base + "/touches.json"}) {
    SCOPED_TRACE(path);
    auto reference = get(path);
    ASSERT_TRUE(reference);
    if (path == "/review/") {
      // The list is compressed only from 1024 bytes on, so a shorter one would make its gzip case
      // fail for the wrong reason.
      ASSERT_GE(reference->body.size(), 1024u) << "the list should be worth compressing";
    }
    struct Case {
      const char* accepted;
      const char* encoding;
    };
    // A client that takes only Brotli gets a plain answer, and "gzip;q=0" refuses gzip in so many
    // words, so that answer is plain too.
    for (const Case& c : {Case{"br", ""}, Case{"gzip, deflate, br", "gzip"}, Case{"gzip;q=0, br", ""},
                          Case{"", ""}}) {
      SCOPED_TRACE(c.accepted);
      auto res = plain.Get(path, {{"Authorization", authorization}, {"Accept-Encoding", c.accepted}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      // The play-test page, the CSV and the touches are streamed, so they cannot wait to see their size.
      const bool big = reference->body.size() >= 1024 || path != "/review/";
      // Compressed when the client takes gzip and the answer is either streamed or at least 1024
      // bytes long.
      EXPECT_EQ(res->get_header_value("Content-Encoding"), big ? c.encoding : "");
      // The list says how long ago each file was checked, which moves on.
      if (res->get_header_value("Content-Encoding").empty() && path != "/review/") {
        EXPECT_EQ(res->body, reference->body);
      }
    }
    // What the library's client takes apart again is the same answer.
    auto gzip = _client->Get(path, {{"Authorization", authorization}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(gzip);
    if (path == "/review/") {
      // The list's text changes with time, so only the row of this play-test is looked for; the
      // other answers must match byte for byte.
      EXPECT_THAT(gzip->body, HasSubstr("<tr data-playtest=\"" + id + "\">"));
    } else {
      EXPECT_EQ(gzip->body, reference->body);
    }
  }
}

TEST_F(ReviewSiteTest, DensityIsThePictureOfTheToolInTheScreensShape) {
  start(kOperatorPassword);
  std::string id = playtestWith(kGameFile, kInputFile);
  // The PNG's size stands in its header: width and height, big-endian, from byte 16.
  auto side = [](const std::string& png, std::size_t at) {
    std::uint32_t value = 0;
    // Shifts in one byte at a time, highest first: 00 00 03 C0 gives 960. The cast keeps bytes
    // above 127 from turning negative.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return static_cast<int>(value);
  };
  struct Case {
    std::string query;
    int width, height;
  };
  // The longer side is 960 in each case: a square screen gives a square picture, and a missing or
  // unreadable size gives 444 by 960.
  for (const Case& c : {Case{"", 444, 960}, Case{"?screen=500x500", 960, 960}, Case{"?screen=junk", 444, 960}}) {
    SCOPED_TRACE(c.query);
    auto res = get("/review/playtests/" + id + "/density.png" + c.query);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    // Bytes 16 to 23 are read below, so the body has to be longer than that.
    ASSERT_GT(res->body.size(), 24u);
    EXPECT_EQ(res->body.substr(1, 3), "PNG");
    EXPECT_EQ(side(res->body, 16), c.width);
    // The legend's height comes on top of the height of the screen's picture.
    EXPECT_EQ(side(res->body, 20), c.height + evt::TouchDensity::legendHeight(c.width, c.height));
  }
  // The density is drawn from touches, so a game file alone is not enough for a picture.
  std::string without = playtestWith(kGameFile, std::nullopt);
  auto none = get("/review/playtests/" + without + "/density.png");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
}

TEST_F(ReviewSiteTest, TouchesCarryPositionsEndsAndTheCountWithoutPosition) {
  start(kOperatorPassword);
  std::string id = playtestWith(kGameFile, kInputFile);
  auto res = get("/review/playtests/" + id + "/touches.json");
  ASSERT_TRUE(res);
  auto touches = nlohmann::json::parse(res->body);
  EXPECT_EQ(touches.at("landscape"), false);
  // The tap that has only its end, marker 0, is the one without a position. The moved finger's end
  // has none of its own either, but follows known positions and is not counted.
  EXPECT_EQ(touches.at("touchesWithoutPosition"), 1);
  EXPECT_EQ(touches.at("touches"), 2);
  EXPECT_EQ(touches.at("gaps"), 0);
  // A finger's first position starts a trail and later ones join it, so the page knows where to
  // draw a line.
  EXPECT_EQ(touches.at("events"), nlohmann::json::parse(R"([
      {"t": 100, "marker": 0, "ended": true, "noPosition": true},
      {"t": 200, "marker": 1, "x": 1000, "y": 2000, "trail": "starts"},
      {"t": 300, "marker": 1, "x": 3000, "y": 4000, "trail": "joins"},
      {"t": 400, "marker": 1, "ended": true}])"));
}

TEST_F(ReviewSiteTest, ALongRecordingsTouchesAreThinnedKeepingEndsAndTrailEnds) {
  start(kOperatorPassword);
  std::string input("INP\x02", 4);
  constexpr int kMoves = 30'000;
  constexpr int kTaps = 100;
  for (int i = 0; i < kMoves; ++i) {
    // Move i comes at 10 × i ms with x = i, so the x of a kept event tells which record it was.
    input += inputRecord({10 * i, 7, 0, 6, 1, i, 2 * i, 0});
  }
  input += inputRecord({10 * kMoves, 4, 0, 7, 1});
  // Ends without any position before them, two seconds apart, which must survive the thinning.
  for (int i = 0; i < kTaps; ++i) input += inputRecord({10 * kMoves + 2000 * (i + 1), 4, 0, 7, 2});
  std::string id = playtestWith(std::nullopt, input);
  auto res = get("/review/playtests/" + id + "/touches.json");
  ASSERT_TRUE(res);
  auto touches = nlohmann::json::parse(res->body);
  const auto& events = touches.at("events");
  // 30,000 moves, one end and 100 taps make 30,101 records, well above the 20,000 that may be
  // kept.
  EXPECT_EQ(touches.at("records"), kMoves + 1 + kTaps);
  EXPECT_EQ(touches.at("kept"), events.size());
  EXPECT_LE(events.size(), 20'000u);
  EXPECT_GT(events.size(), 10'000u) << "thinned evenly, not cut";
  int ends = 0;
  for (const auto& event : events) ends += event.contains("ended") ? 1 : 0;
  // The moved finger's end and the 100 taps, 101 in all.
  EXPECT_EQ(ends, 1 + kTaps) << "every touch end stays";
  EXPECT_EQ(events.front().at("x"), 0) << "the trail's first position";
  // Searched from the back, because the last events are ends, which have no x. The last move has x
  // = 29,999.
  const auto lastMove = std::find_if(events.rbegin(), events.rend(),
                                     [](const auto& event) { return event.contains("x"); });
  ASSERT_NE(lastMove, events.rend());
  EXPECT_EQ(lastMove->at("x"), kMoves - 1) << "and its last";
  EXPECT_EQ(touches.at("touchesWithoutPosition"), kTaps);
}

// A long recording's page shows one page of its events, with links by
// ?from=, and its CSV is written piece by piece: neither is built whole.
TEST_F(ReviewSiteTest, ALongTimelineIsPagedAndItsCsvStreamed) {
  start(kOperatorPassword);
  std::string game = "GEV\n1\n";
  constexpr int kEvents = 5000;
  for (int i = 0; i < kEvents; ++i) {
    // The time equals the event's number, so data-ms names the row. Names alternate, 2500 of each,
    // and the leading "=" is there for the CSV check at the end.
    game += "{\"a\": \"=event " + std::to_string(i) + "\", \"e\": \"" + (i % 2 ? "odd" : "even") +
            "\", \"t\": " + std::to_string(i) + "}\n";
  }
  std::string id = playtestWith(game, std::nullopt);
  const std::string base = "/review/playtests/" + id;
  // Counts the timeline's rows by the start of their tags, beginning each search one character
  // past the last hit.
  auto rows = [](const std::string& page) {
    std::size_t count = 0;
    for (auto at = page.find("<tr data-name="); at != std::string::npos; at = page.find("<tr data-name=", at + 1)) {
      ++count;
    }
    return count;
  };
  // `first` is the data-ms expected in the first row; left empty, that check is skipped, as for
  // the page past the end that has no rows.
  struct Case {
    std::string query;
    std::size_t rows;
    std::string first;
    std::string pager;
  };
  const Case cases[] = {
      {"", 500, "data-ms=\"0\"", "events 1 to 500 of 5000 <a rel=\"next\" href=\"" + base + "?from=500\">"},
      {"?from=500", 500, "data-ms=\"500\"", "<a rel=\"prev\" href=\"" + base + "?from=0\">"},
      {"?from=4800", 200, "data-ms=\"4800\"", "events 4801 to 5000 of 5000</p>"},
      {"?from=99999", 0, "", "of 5000"},
      // A moment opens the page of the latest event at or before it.
      {"?t=1234", 500, "data-ms=\"1000\"", "events 1001 to 1500 of 5000"},
      {"?t=4999", 500, "data-ms=\"4500\"", "events 4501 to 5000 of 5000</p>"},
      {"?t=-7", 500, "data-ms=\"0\"", "events 1 to 500 of 5000"},
      {"?t=1234&from=500", 500, "data-ms=\"500\"", "events 501 to 1000 of 5000"},
  };
  // Pages start at multiples of 500, so t = 1234 opens the one from 1000, shown as "events 1001 to
  // 1500". A moment before the first event opens the first page, and with both given `from` wins
  // over `t`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = get(base + c.query);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(rows(res->body), c.rows);
    EXPECT_THAT(res->body, HasSubstr(c.pager));
    if (!c.first.empty()) {
      const auto table = res->body.find("<table id=\"timeline\"");
      const auto firstRow = res->body.find("<tr data-name=", table);
      // Looks up both texts from their starting points and compares where they were found: the
      // expected time must be the very first in the first row, not just somewhere in the table.
      EXPECT_EQ(res->body.find(c.first, table), res->body.find("data-ms=", firstRow)) << "the page's first event";
    }
    // The name filter counts the whole file.
    EXPECT_THAT(res->body, HasSubstr("all names (5000)"));
    EXPECT_THAT(res->body, HasSubstr("<option value=\"odd\">odd (2500)</option>"));
    // The time axis marks the whole file, from a bounded summary.
    const auto marksAt = res->body.find("data-event-marks=\"") + 18;
    // `marksAt` already stands behind the 18 characters of data-event-marks=", so this takes
    // everything up to the closing quote.
    const std::string marks = res->body.substr(marksAt, res->body.find('"', marksAt) - marksAt);
    EXPECT_EQ(marks.substr(0, 2), "0,");
    EXPECT_LE(std::count(marks.begin(), marks.end(), ','), long(2 * TimelinePage::kMaxMarks));
    // The last number in the list must be at least 4990, which shows that the marks reach the end
    // of the file even when the page shows its beginning.
    EXPECT_GE(std::stoi(marks.substr(marks.rfind(',') + 1)), kEvents - 10);
  }

  std::ostringstream expected;
  evt::EventPrinter::writeCsv(
      evt::GameEventReader::read(evt::EventFile(std::vector<std::uint8_t>(game.begin(), game.end()))),
      expected);
  // An apostrophe goes before the leading "=", so that a spreadsheet takes the text as text and
  // not as a formula.
  EXPECT_THAT(expected.str(), HasSubstr("\"'=event 4999\""));
  for (const char* accepted : {"identity", "gzip"}) {
    SCOPED_TRACE(accepted);
    auto csv = _client->Get(base + "/game.csv", {{"Authorization", basic(std::string("operator:") + kOperatorPassword)},
                                                 {"Accept-Encoding", accepted}});
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Transfer-Encoding"), "chunked");
    // The client unpacks gzip by itself, so both ways must end in the same text.
    EXPECT_EQ(csv->body, expected.str());
  }
}

}  // namespace
}  // namespace vantorix::service
