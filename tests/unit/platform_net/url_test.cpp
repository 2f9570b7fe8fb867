#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/url.h"

namespace vantorix::platform {
namespace {

TEST(Url, TakesAbsoluteUrlsApartWithoutReencoding) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"https://example.com/a/b?x=1&y=2", "https", "example.com", std::nullopt, "/a/b", "x=1&y=2"},
      {"http://127.0.0.1:8080/", "http", "127.0.0.1", 8080, "/", std::nullopt},
      {"HTTP://example.com", "http", "example.com", std::nullopt, "/", std::nullopt},
      {"http://[::1]:9/p", "http", "[::1]", 9, "/p", std::nullopt},
      {"https://h.example/p%2Fq/../r?sig=a%2Fb%3D", "https", "h.example", std::nullopt,
       "/p%2Fq/../r", "sig=a%2Fb%3D"},
      {"ftp://files.example/x", "ftp", "files.example", std::nullopt, "/x", std::nullopt},
      {"file:///tmp/x", "file", "", std::nullopt, "/tmp/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
  }
}

TEST(Url, RefusesTextThatIsNotAnAbsoluteUrlOfAKnownScheme) {
  for (const char* text : {"", "not a url", "example.com/path", "http://", "http://exa mple.com/",
                           "http://h/a b", "http://h/\r\nX: y", "mygame://validate?launchToken=x",
                           "http://h:99999/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text));
  }
  EXPECT_FALSE(Url::parse(std::string("http://h/a\0b", 12)));
}

TEST(Url, RecognisesLoopbackHosts) {
  struct Case {
    const char* text;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5/", true},         {"http://127.255.1.2/", true},
      {"http://[::1]/", true},               {"http://localhost/", true},
      {"http://LocalHost:80/", true},        {"http://[::ffff:127.0.0.1]/", true},
      {"http://128.0.0.1/", false},          {"http://10.0.0.1/", false},
      {"http://[::2]/", false},              {"https://example.com/", false},
      {"http://localhost.example.com/", false}, {"http://127.0.0.1.example.com/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->isLoopbackHost(), c.loopback);
  }
}

TEST(Url, WithoutQueryKeepsCredentialsOut) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"https://up.example:8443/b/file.bin?X-Signature=abc&X-Expires=9",
       "https://up.example:8443/b/file.bin?\xE2\x80\xA6"},
      {"https://user:secret@up.example/b?sig=1#part", "https://up.example/b?\xE2\x80\xA6"},
      {"http://h.example/p", "http://h.example/p"},
      {"http://h.example", "http://h.example/"},
      {"http://[::1]:9/p?q", "http://[::1]:9/p?\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->withoutQuery(), c.expected);
  }
}

}  // namespace
}  // namespace vantorix::platform
