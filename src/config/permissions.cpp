#include "config/permissions.h"

#include <algorithm>
#include <optional>
#include <string>

#include "config/permission_table.h"
#include "quillo_config.h"
#include "support/url.h"

namespace quillo {
namespace {

using permission_table::Entry;
using permission_table::PageKind;
using permission_table::UrlPattern;

bool is_local(const Url& url) {
  return !url.port && url.scheme == config::local_scheme && url.host == config::local_scheme_host;
}

std::string_view path_of(const Url& url) {
  std::string_view path = url.rest;
  path = path.substr(0, path.find_first_of("?#"));
  return path.empty() ? std::string_view("/") : path;
}

bool matches(const UrlPattern& pattern, const Url& url) {
  if (url.scheme != pattern.scheme || url.host != pattern.host) return false;
  if (url.port.value_or(-1) != pattern.port) return false;
  const std::string_view path = path_of(url);
  if (!pattern.path.empty() && pattern.path.back() == '*')
    return path.starts_with(pattern.path.substr(0, pattern.path.size() - 1));
  return path == pattern.path;
}

bool applies(const Entry& entry, std::string_view window_label, const std::optional<Url>& url, bool local) {
  if (std::find(entry.windows.begin(), entry.windows.end(), window_label) == entry.windows.end())
    return false;
  if (entry.kind == PageKind::local) return local;
  return !local && url && matches(entry.url, *url);
}

}  // namespace

bool is_local_page_url(std::string_view url) {
  const auto parsed = parse_url(url);
  return parsed && is_local(*parsed);
}

Result<void> check_permission(std::string_view command, std::string_view window_label, std::string_view url) {
  const auto refused = [&] { return make_error("Command " + std::string(command) + " not allowed by ACL"); };
  const auto table = permission_table::commands();
  const auto found =
      std::lower_bound(table.begin(), table.end(), command,
                       [](const auto& entry, std::string_view name) { return entry.name < name; });
  if (found == table.end() || found->name != command) return refused();

  const auto parsed = parse_url(url);
  const bool local = parsed && is_local(*parsed);
  const auto here = [&](const Entry& entry) { return applies(entry, window_label, parsed, local); };
  if (std::any_of(found->denied.begin(), found->denied.end(), here)) return refused();
  if (std::any_of(found->allowed.begin(), found->allowed.end(), here)) return {};
  return refused();
}

}  // namespace quillo
