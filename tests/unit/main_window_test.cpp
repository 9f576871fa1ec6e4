#include <gtest/gtest.h>

#include "main/main_window.h"
#include "quillo_config.h"
#include "state/state.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::TestApp;

const std::string kHost(config::web_app_host);
const std::string kHome = default_web_app_url();

struct UrlCase {
  std::string url;
  bool expected;
};

TEST(MainWindowPolicy, NavigationAdmitsSixSchemes) {
  const UrlCase cases[] = {
      {"https://example.com/", true},
      {"HTTP://example.com/", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"quillo://localhost/index.html", true},
      {"blob:https://example.com/1234", true},
      {"data:text/html,hi", true},
      {"mailto:someone@example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"not a url", false},
      {"", false},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_navigation_allowed(c.url), c.expected);
  }
}

TEST(MainWindowPolicy, AllowsOnlyTheWebAppAndTheLocalPages) {
  const UrlCase cases[] = {
      {"about:blank", true},
      {"about:blank?x=1", false},
      {"about:blank#top", false},
      {"about:srcdoc", false},
      {"https://" + kHost + "/", true},
      {"https://" + kHost + ":8443/notes/1?view=full#top", true},
      {"https://user@" + kHost + "/", true},
      {"http://" + kHost + "/", false},
      {"https://sub." + kHost + "/", false},
      {"https://" + kHost + ".evil.example/", false},
      {"https://quillo.localhost/index.html", false},
      {"http://quillo.localhost/bar.html", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"quillo://localhost/index.html", true},
      {"quillo://localhost", true},
      {"quillo://elsewhere/index.html", false},
      {"data:text/html,hi", false},
      {"blob:https://" + kHost + "/1", false},
      {"mailto:someone@example.com", false},
      {"", false},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_allowed_main_page(c.url), c.expected);
  }
}

TEST(MainWindowPolicy, OnlyHttpsAndMailtoAreExternal) {
  const UrlCase cases[] = {
      {"https://example.com", true}, {"HTTPS://example.com", true}, {"mailto:a@b.example", true},
      {"MailTo:a@b.example", true},  {"http://example.com", false}, {"", false},
      {"example.com", false},        {"file:///tmp/x", false},      {"quillo://localhost/", false},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_external_scheme(c.url), c.expected);
  }
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    t.load_state();
    t.install_hooks();
    t.add_window("main", "/index.html");
    Quil quil;
    quil.id = "d1-1";
    quil.tries = 2;
    t.app->state->outbox.lock()->records.push_back(quil);
    ready_with_note_in_flight();
  }
  void ready_with_note_in_flight() {
    t.app->state->page_ready = true;
    t.app->state->outbox.lock()->records[0].in_flight_since = t.fake.monotonic_now();
    t.fake.calls.clear();
  }
  bool in_flight() { return t.app->state->outbox.lock()->records[0].in_flight_since.has_value(); }

  TestApp t;
};

TEST_F(MainWindow, AllowedPageStartClearsReadinessAndInFlightMarks) {
  for (const std::string& url : {"https://" + kHost + "/notes", std::string("about:blank"),
                                 std::string("quillo://localhost/index.html")}) {
    SCOPED_TRACE(url);
    ready_with_note_in_flight();
    t.fake.report_page_load("main", url, PageLoad::started);
    EXPECT_FALSE(t.app->state->page_ready.load());
    EXPECT_FALSE(in_flight());
    EXPECT_EQ(t.app->state->outbox.lock()->records[0].tries, 2u) << "nothing else of the note changes";
    EXPECT_TRUE(t.fake.calls.empty());
    EXPECT_TRUE(t.fake.opened_urls.empty());
  }
}

TEST_F(MainWindow, AllowedPageFinishChangesNothing) {
  t.fake.report_page_load("main", "https://" + kHost + "/", PageLoad::finished);
  EXPECT_TRUE(t.app->state->page_ready.load());
  EXPECT_TRUE(in_flight());
  EXPECT_TRUE(t.fake.calls.empty());
}

TEST_F(MainWindow, ForeignPagesSendTheWindowHome) {
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://elsewhere.example/article", true},
      {"https://sub." + kHost + "/", true},
      {"http://" + kHost + "/", false},
      {"http://localhost/", false},
      {"about:blank?x", false},
      {"data:text/html,hi", false},
  };
  for (const PageLoad phase : {PageLoad::started, PageLoad::finished}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.url);
      t.fake.calls.clear();
      t.fake.opened_urls.clear();
      t.fake.report_page_load("main", c.url, phase);
      EXPECT_EQ(t.fake.opened_urls, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
      EXPECT_EQ(t.fake.calls.back(), "load_url main " + kHome);
      EXPECT_EQ(t.fake.windows["main"].url, kHome);
      EXPECT_TRUE(t.app->state->page_ready.load()) << "a foreign page leaves readiness alone";
      EXPECT_TRUE(in_flight());
    }
  }
}

TEST_F(MainWindow, NewWindowsOpenOnlyExternalUrlsOutside) {
  t.fake.hooks.new_window_requested("main", "https://example.com/x");
  t.fake.hooks.new_window_requested("main", "mailto:a@b.example");
  t.fake.hooks.new_window_requested("main", "http://example.com/");
  t.fake.hooks.new_window_requested("main", "data:text/html,x");
  EXPECT_EQ(t.fake.opened_urls, (std::vector<std::string>{"https://example.com/x", "mailto:a@b.example"}));
  EXPECT_EQ(t.fake.windows.size(), 1u);
}

TEST_F(MainWindow, MailtoInTheSameWindowIsRefused) {
  EXPECT_FALSE(t.fake.hooks.navigation_allowed("main", "mailto:a@b.example"));
  EXPECT_TRUE(t.fake.opened_urls.empty());
}

TEST_F(MainWindow, ShowMainWindowUnminimizesShowsAndFocuses) {
  t.fake.hide_window("main");
  t.fake.windows["main"].minimized = true;
  t.fake.calls.clear();
  show_main_window(*t.app);
  EXPECT_EQ(t.fake.calls,
            (std::vector<std::string>{"unminimize_window main", "show_window main", "focus_window main"}));
  EXPECT_TRUE(t.fake.windows["main"].visible);
  EXPECT_TRUE(t.fake.windows["main"].focused);
  EXPECT_FALSE(t.fake.windows["main"].minimized);
}

TEST(ShowMainWindowWithoutMain, DoesNothing) {
  TestApp t;
  show_main_window(*t.app);
  EXPECT_TRUE(t.fake.calls.empty());
}

}  // namespace
}  // namespace quillo
