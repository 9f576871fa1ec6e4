#pragma once
// minisign public keys and signatures: parsing and verification (Ed25519 through libsodium).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillo {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over `signature` followed by `trusted_comment`
};

// The text of a public-key file: an untrusted comment line, then the base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);
// Key ids match, the data's signature holds and the trusted comment's global signature holds.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const uint8_t> data);

// Both arguments are base64 of the whole file, as the update settings and manifests carry them.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_file);
Result<MinisignSignature> decode_minisign_signature(std::string_view base64_file);

}  // namespace quillo
