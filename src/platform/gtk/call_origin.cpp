#include "platform/gtk/call_origin.h"

#include "support/url.h"

namespace quillo::gtk {
namespace {

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> url_origin(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::string origin = parsed->scheme + "://" + parsed->host;
  if (parsed->port && parsed->port != default_port(parsed->scheme))
    origin += ":" + std::to_string(*parsed->port);
  return origin;
}

bool same_origin(std::string_view reported_url, std::string_view committed_url) {
  const auto reported = url_origin(reported_url);
  const auto committed = url_origin(committed_url);
  return reported && committed && *reported == *committed;
}

}  // namespace quillo::gtk
