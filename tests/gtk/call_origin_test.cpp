#include "platform/gtk/call_origin.h"

#include <gtest/gtest.h>

namespace quillo::gtk {
namespace {

struct OriginCase {
  const char* reported;
  const char* committed;
  bool same;
};

TEST(CallOrigin, BelievesTheReportedUrlOnlyOnTheCommittedOrigin) {
  const OriginCase cases[] = {
      {"quillo://localhost/bar.html", "quillo://localhost/bar.html", true},
      {"quillo://localhost/bar.html?x#y", "quillo://localhost/toast.html", true},
      {"https://app.example/notes", "https://app.example/", true},
      {"https://app.example:443/", "https://app.example/", true},  // default port
      {"HTTPS://APP.example/", "https://app.example/", true},      // parsed forms compare
      {"https://app.example:8443/", "https://app.example/", false},
      {"http://app.example/", "https://app.example/", false},
      {"https://evil.example/", "https://app.example/", false},
      {"https://sub.app.example/", "https://app.example/", false},
      {"https://app.example/", "quillo://localhost/index.html", false},  // a page already replaced
      {"quillo://localhost/index.html", "https://app.example/", false},
      {"about:blank", "about:blank", false},  // opaque origins never match
      {"data:text/html,x", "data:text/html,x", false},
      {"", "https://app.example/", false},
      {"https://app.example/", "", false},  // nothing committed yet
      {"not a url", "not a url", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_origin(c.reported, c.committed), c.same) << c.reported << " vs " << c.committed;
}

TEST(CallOrigin, SpellsOriginsWithoutDefaultPorts) {
  EXPECT_EQ(url_origin("https://127.0.0.1:47443/x?y"), "https://127.0.0.1:47443");
  EXPECT_EQ(url_origin("https://127.0.0.1:443/x"), "https://127.0.0.1");
  EXPECT_EQ(url_origin("quillo://localhost/bar.html"), "quillo://localhost");
  EXPECT_EQ(url_origin("mailto:a@b.example"), std::nullopt);
}

}  // namespace
}  // namespace quillo::gtk
