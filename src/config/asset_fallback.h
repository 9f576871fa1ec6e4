#pragma once
// Which asset answers a request path of the local pages' server.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillo {

// The first key that `exists`: the path ("" counts as "/index.html"), the path + ".html", the path +
// "/index.html", then "/index.html". None only when not even "/index.html" exists.
std::optional<std::string> resolve_asset_key(std::string_view path,
                                             const std::function<bool(std::string_view)>& exists);

}  // namespace quillo
