#pragma once
// Which page a bridge call comes from: the URL the page reports is believed only when it is on the origin of
// the page the webview last committed.

#include <optional>
#include <string>
#include <string_view>

namespace quillo::gtk {

// "scheme://host[:port]" with the default port left out; none for URLs without a host (about:, data:, ...),
// whose origins are opaque.
std::optional<std::string> url_origin(std::string_view url);

// True only when both URLs have the same, non-opaque origin.
bool same_origin(std::string_view reported_url, std::string_view committed_url);

}  // namespace quillo::gtk
