#pragma once
// The embedded assets as the build leaves them: every file under ui/ as one brotli stream, and a perfect-hash
// index over their keys. The table itself is generated; the lookup lives beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillo::asset_table {

struct Entry {
  std::string_view key;  // "/" + the path below ui/
  std::span<const unsigned char> compressed;
  size_t decoded_size;
};

// In table order: keys in ascending byte order.
std::span<const Entry> entries();

// Slot -> entry index + 1, or 0 for an empty slot. The slot count is a power of two; a key's slot is
// asset_key_hash(key, hash_seed()) masked to it.
std::span<const uint16_t> slots();
uint32_t hash_seed();

// The entry of exactly this key: one hash, one probe and one key comparison, no allocation.
const Entry* find(std::string_view key);

}  // namespace quillo::asset_table
