#include "config/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/permission_table.h"
#include "quillo_config.h"

namespace quillo {
namespace {

// The web app's authority as configured: host, and the port in test builds.
std::string web_app_authority() {
  return std::string(config::web_app_origin.substr(std::string_view("https://").size()));
}

struct Context {
  const char* name;
  std::string window;
  std::string url;
};

std::vector<Context> contexts() {
  return {
      {"boot page in main", "main", "quillo://localhost/index.html"},
      {"web app in main", "main", std::string(config::web_app_origin) + "/notes?x=1"},
      {"another https host in main", "main", "https://example.com/notes"},
      {"service host over http in main", "main", "http://" + web_app_authority() + "/notes"},
      {"bar page in bar", "bar", "quillo://localhost/bar.html"},
      {"toast page in toast", "toast", "quillo://localhost/toast.html"},
      {"local page in window other", "other", "quillo://localhost/index.html"},
      {"http(s) local host name in bar", "bar", "https://quillo.localhost/bar.html"},
      {"web app subdomain in main", "main", "https://sub." + web_app_authority() + "/notes"},
      {"http local host name in main", "main", "http://quillo.localhost/index.html"},
  };
}

// One row per name; one column per context above, in that order ('x' allowed, '.' refused): boot page, web
// app, another https host, service host over http, bar page, toast page, window other, http(s) local host
// name in bar, web app subdomain, http local host name in main.
struct Row {
  const char* command;
  const char* allowed;
};

constexpr Row kDecisions[] = {
    {"bar_hide", "....x....."},
    {"bar_resize", "....x....."},
    {"bar_show", "....x....."},
    {"bar_state", "....x....."},
    {"bar_submit", "....x....."},
    {"bar_submit_voice", "....x....."},
    {"boot_state", "x........."},
    {"capture_result", "xx........"},
    {"debug_log", ".........."},
    {"desktop_info", "xx........"},
    {"emit", "....xx...."},
    {"emit_to", "....xx...."},
    {"get_autostart", "xx........"},
    {"get_shortcuts", "xx........"},
    {"listen", "....xx...."},
    {"notify_cancel", "xx........"},
    {"notify_list", "xx........"},
    {"notify_open_settings", "xx........"},
    {"notify_permission", "xx........"},
    {"notify_request_permission", "xx........"},
    {"notify_schedule", "xx........"},
    {"notify_take_response", "xx........"},
    {"open_external", "xx........"},
    {"reset_shortcuts", "xx........"},
    {"set_autostart", "xx........"},
    {"set_shortcut", "xx........"},
    {"set_ui", "xx........"},
    {"show_main", "xx........"},
    {"suspend_shortcuts", "xx........"},
    {"unlisten", "....xx...."},
    {"web_ready", "xx........"},
    {"no_such_command", ".........."},
};

TEST(Permissions, EveryNameInEveryContextGetsTheResolvedDecision) {
  const auto columns = contexts();
  for (const Row& row : kDecisions) {
    ASSERT_EQ(std::string_view(row.allowed).size(), columns.size()) << row.command;
    for (size_t i = 0; i < columns.size(); ++i) {
      SCOPED_TRACE(std::string(row.command) + " from " + columns[i].name + " (" + columns[i].url + ")");
      const auto decision = check_permission(row.command, columns[i].window, columns[i].url);
      EXPECT_EQ(decision.ok(), row.allowed[i] == 'x');
    }
  }
}

TEST(Permissions, TheTableHoldsTheApplicationAndEventCommandsOnly) {
  std::set<std::string> names;
  for (const auto& command : permission_table::commands()) {
    names.emplace(command.name);
    EXPECT_FALSE(command.allowed.empty()) << command.name;
    EXPECT_TRUE(command.denied.empty()) << command.name;
  }
  std::set<std::string> expected;
  for (const Row& row : kDecisions)
    if (std::string_view(row.command) != "debug_log" && std::string_view(row.command) != "no_such_command")
      expected.emplace(row.command);
  EXPECT_EQ(names.size(), 30u);
  EXPECT_EQ(names, expected);
}

TEST(Permissions, RefusalsCarryTheAclText) {
  struct Refusal {
    const char* why;
    const char* command;
    std::string window;
    std::string url;
  };
  const Refusal refusals[] = {
      {"declared but granted to nobody", "debug_log", "main", "quillo://localhost/index.html"},
      {"not a command at all", "no_such_command", "bar", "quillo://localhost/bar.html"},
      {"local-only command from the web app", "boot_state", "main",
       std::string(config::web_app_origin) + "/"},
      {"command of another window", "set_ui", "bar", "quillo://localhost/bar.html"},
      {"remote page that matches no pattern", "desktop_info", "main", "https://example.com/"},
      {"page whose URL does not parse", "listen", "toast", "not a url"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    const auto decision = check_permission(refusal.command, refusal.window, refusal.url);
    ASSERT_FALSE(decision.ok());
    EXPECT_EQ(decision.error(), "Command " + std::string(refusal.command) + " not allowed by ACL");
  }
}

TEST(Permissions, TheWebAppPatternTakesTheHostAndPortExactlyAndAnyPath) {
  const std::string authority = web_app_authority();
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {std::string(config::web_app_origin), true},
      {std::string(config::web_app_origin) + "/", true},
      {std::string(config::web_app_origin) + "/a/b/c?q=1#frag", true},
      {"HTTPS://" + authority + "/upper", true},
      {"https://" + std::string(config::web_app_host) + ":1/", false},
      {"https://" + authority + ".evil.test/", false},
      {"https://user@" + authority + "/", true},
      {"https://" + authority + "@evil.test/", false},
      {"wss://" + authority + "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_permission("set_ui", "main", c.url).ok(), c.allowed);
    EXPECT_FALSE(check_permission("set_ui", "bar", c.url).ok());
  }
}

TEST(Permissions, LocalPagesAreTheAppSchemeOnly) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"quillo://localhost/index.html", true},
      {"QUILLO://localhost/bar.html", true},
      {"quillo://localhost", true},
      {"http://quillo.localhost/bar.html", false},
      {"https://QUILLO.localhost/toast.html", false},
      {"https://quillo.localhost:8443/", false},
      {"http://quillo.localhost:80/", false},
      {"quillo://localhost:8080/", false},
      {"quillo://other/index.html", false},
      {"http://localhost/index.html", false},
      {"https://quillo.localhost.evil.test/", false},
      {"https://evil.test/?quillo://localhost/", false},
      {"about:blank", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_local_page_url(c.url), c.local);
  }
}

}  // namespace
}  // namespace quillo
