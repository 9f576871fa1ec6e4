/*
 * Serves the compiled-in pages. get_asset looks a key up in the table and brotli-decodes its
 * stream. serve_asset walks the fallback candidates through get_asset and keeps the first that
 * decodes. asset_keys lists the table's keys.
 */
#include "config/assets.h"

#include "config/asset_fallback.h"
#include "config/asset_table.h"
#include "config/brotli_decode.h"
#include "config/content_type.h"

#include <utility>

namespace quillo {

std::optional<std::vector<unsigned char>> get_asset(std::string_view key) {
  const asset_table::Entry* entry = asset_table::find(key);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->compressed);
}

std::optional<Asset> serve_asset(std::string_view path) {
  // A listed key whose stream does not decode falls through to the next candidate.
  std::optional<std::vector<unsigned char>> bytes;
  const auto key = resolve_asset_key(path, [&](std::string_view candidate) {
    // Each probe overwrites `bytes`. The search stops at the first success, so afterwards `bytes`
    // holds the matched key's content.
    bytes = get_asset(candidate);
    return bytes.has_value();
  });
  if (!key) return std::nullopt;
  return Asset{*key, content_type_for(*key), std::move(*bytes)};
}

std::vector<std::string> asset_keys() {
  std::vector<std::string> keys;
  for (const asset_table::Entry& entry : asset_table::entries())
    keys.emplace_back(entry.key);
  return keys;
}

}  // namespace quillo
