#include "config/asset_fallback.h"

namespace quillo {

// Tries the candidates in a fixed order and takes the first that exists. For example, "/bar" tries
// "/bar" and then finds "/bar.html"; "" tries "/index.html" first.
std::optional<std::string> resolve_asset_key(std::string_view path,
                                             const std::function<bool(std::string_view)>& exists) {
  const std::string requested = path.empty() ? std::string("/index.html") : std::string(path);
  for (const std::string& key :
       {requested, requested + ".html", requested + "/index.html", std::string("/index.html")})
    if (exists(key)) return key;
  return std::nullopt;
}

}  // namespace quillo
