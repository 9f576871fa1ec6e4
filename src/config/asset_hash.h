#pragma once
// The hash of the embedded assets' perfect-hash index. The build-time generator searches for a seed under
// which every key lands in its own slot; the run time repeats the same hash to find a key's slot.

#include <cstdint>
#include <string_view>

namespace quillo {

constexpr uint32_t asset_key_hash(std::string_view key, uint32_t seed) {
  uint32_t hash = 2166136261u ^ seed;  // FNV-1a over the key, then a full avalanche
  for (char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  hash ^= seed * 0x9E3779B9u;
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  hash ^= hash >> 16;
  return hash;
}

}  // namespace quillo
