/*
 * Finds an embedded asset with one masked hash. A slot holds an entry index plus one, 0 marks an
 * empty slot, and a key comparison rejects any other key that lands in a used slot.
 */
#include "config/asset_table.h"

#include "config/asset_hash.h"

namespace quillo::asset_table {

const Entry* find(std::string_view key) {
  const auto index = slots();
  if (index.empty()) return nullptr;
  const uint16_t slot = index[asset_key_hash(key, hash_seed()) & (index.size() - 1)];
  if (slot == 0) return nullptr;
  const Entry& entry = entries()[slot - 1];
  return entry.key == key ? &entry : nullptr;
}

}  // namespace quillo::asset_table
