#pragma once
// The local pages, compiled in (brotli-compressed at build time).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct Asset {
  std::string key;           // the path that matched, e.g. "/bar.html"
  std::string content_type;  // e.g. "text/html"
  std::vector<unsigned char> bytes;
};

// The decoded bytes of exactly this key ("/bar.html"); none when absent or undecodable.
std::optional<std::vector<unsigned char>> get_asset(std::string_view key);

// Serves a request path: the path, path + ".html", path + "/index.html", then "/index.html"; "" is "/index.html".
std::optional<Asset> serve_asset(std::string_view path);

// Every key, in table order.
std::vector<std::string> asset_keys();

}  // namespace quillo
