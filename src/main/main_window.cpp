#include "main/main_window.h"

#include <algorithm>
#include <array>

#include "outbox/outbox.h"
#include "quillo_config.h"
#include "state/state.h"
#include "support/url.h"

namespace quillo {
bool is_navigation_allowed(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const std::array<std::string_view, 6> admitted = {"https", "about", config::local_scheme,
                                                    "http",  "blob",  "data"};
  return std::find(admitted.begin(), admitted.end(), parsed->scheme) != admitted.end();
}

bool is_allowed_main_page(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const Url& u = *parsed;
  // Ports, user information, paths, queries and fragments play no part, except for "about:blank".
  if (u.scheme == "about") return u.host.empty() && u.rest == "blank";
  if (u.scheme == "https" && u.host == config::web_app_host) return true;
  return u.scheme == config::local_scheme && u.host == config::local_scheme_host;
}

bool is_external_scheme(std::string_view url) {
  const auto parsed = parse_url(url);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "mailto");
}

void open_new_window_externally(App& app, std::string_view url) {
  if (is_external_scheme(url)) app.platform.open_url(url);
}

void on_main_page_load(App& app, std::string_view url, PageLoad phase) {
  if (is_allowed_main_page(url)) {
    if (phase != PageLoad::started) return;
    app.state->page_ready.exchange(false);
    // The old page can no longer answer: its notes go out again once the new page is ready.
    auto outbox = app.state->outbox.lock();
    for (Quil& record : outbox->records)
      record.in_flight_since.reset();
    return;
  }
  if (is_external_scheme(url)) app.platform.open_url(url);
  app.platform.load_url(kMainWindow, default_web_app_url());
}

}  // namespace quillo
