/*
 * Table-driven check of parse_url: each row gives an input, whether it should parse, and the
 * expected lowercased scheme and host, port and remainder. A mismatch in parse success ends the
 * whole test, since ASSERT returns from the test body.
 */
#include "support/url.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

struct UrlCase {
  const char* text;
  bool parses;
  const char* scheme;
  const char* host;
  // std::nullopt means no port is expected; this also covers the default port 443 written out on
  // https, as the third row shows.
  std::optional<int> port;
  // Everything after the authority (path, query, fragment), or everything after the colon when
  // there is no "//", such as "blank" for about:blank.
  const char* rest;
};

TEST(ParseUrl, FollowsTheParsingRulesThatDecisionsDependOn) {
  const UrlCase cases[] = {
      {"https://App.Quillo.app:8443/a?b#c", true, "https", "app.quillo.app", 8443, "/a?b#c"},
      {"HTTPS://example.com", true, "https", "example.com", std::nullopt, ""},
      {"https://example.com:443/", true, "https", "example.com", std::nullopt, "/"},
      {"http://user:pw@host.test/x", true, "http", "host.test", std::nullopt, "/x"},
      {"quillo://localhost/index.html", true, "quillo", "localhost", std::nullopt, "/index.html"},
      {"about:blank", true, "about", "", std::nullopt, "blank"},
      {"about:blank?x", true, "about", "", std::nullopt, "blank?x"},
      {"mailto:someone@example.com", true, "mailto", "", std::nullopt, "someone@example.com"},
      {"  https://example.com/  ", true, "https", "example.com", std::nullopt, "/"},
      {"", false, "", "", std::nullopt, ""},
      {"example.com", false, "", "", std::nullopt, ""},
      {"https://", false, "", "", std::nullopt, ""},
      {"https://exa mple.com/", false, "", "", std::nullopt, ""},
      {"https://example.com:99999/", false, "", "", std::nullopt, ""},
      {"1http://x", false, "", "", std::nullopt, ""},
  };
  for (const UrlCase& c : cases) {
    // Labels each failure with the input text so its row can be found.
    SCOPED_TRACE(c.text);
    const auto url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.parses);
    // The other fields of rows that should not parse are never compared.
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->rest, c.rest);
  }
}

}  // namespace
}  // namespace quillo
