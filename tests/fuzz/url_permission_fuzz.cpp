// URL and permission judgement on any text: never a crash, and a call counts as a local page's only from
// quillo://localhost.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/permissions.h"
#include "main/main_window.h"
#include "support/url.h"

namespace {

bool on_the_local_origin(std::string_view text) {
  const auto url = quillo::parse_url(text);
  return url && url->scheme == "quillo" && url->host == "localhost" && !url->port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  (void)quillo::parse_url(url);
  (void)quillo::is_navigation_allowed(url);
  (void)quillo::is_allowed_main_page(url);
  (void)quillo::is_external_scheme(url);
  if (quillo::is_local_page_url(url) && !on_the_local_origin(url)) std::abort();
  // Only the boot page may ask for boot_state; only the bar page for bar_show.
  if (quillo::check_permission("boot_state", "main", url) && !on_the_local_origin(url)) std::abort();
  if (quillo::check_permission("bar_show", "bar", url) && !on_the_local_origin(url)) std::abort();
  (void)quillo::check_permission("set_ui", "main", url);
  (void)quillo::check_permission("listen", "toast", url);
  return 0;
}
