/*
 * Builds minisign-style public-key and signature files from a libsodium Ed25519 key pair and a
 * random key id made at construction. Each file is returned as base64 of its whole text.
 * sign_base64 signs a BLAKE2b-512 hash of the data, then signs that signature together with the
 * trusted comment.
 */
#include "support/test_signer.h"

#include <sodium.h>

#include <vector>

#include "support/base64.h"

namespace quillo::testing {
namespace {

std::string base64_line(std::span<const uint8_t> bytes) {
  return base64_encode(bytes) + "\n";
}

}  // namespace

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TestSigner::TestSigner() {
  // libsodium must be initialised before the key pair and random-byte calls.
  if (sodium_init() < 0) return;
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string TestSigner::public_key_base64() const {
  // The key line is the tag "Ed", then the 8-byte key id, then the 32-byte public key,
  // base64-encoded on one line.
  std::vector<uint8_t> key{'E', 'd'};
  key.insert(key.end(), key_id_.begin(), key_id_.end());
  key.insert(key.end(), public_key_.begin(), public_key_.end());
  const std::string file = "untrusted comment: test key\n" + base64_line(key);
  return base64_encode(bytes_of(file));
}

std::string TestSigner::sign_base64(std::span<const uint8_t> data, std::string_view trusted_comment) const {
  std::array<uint8_t, 64> hash{};
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  std::array<uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
  // The global signature covers the data signature followed by the trusted comment, so altering
  // the comment invalidates it.
  std::vector<uint8_t> global_message(signature.begin(), signature.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                       secret_key_.data());

  // The signature line is the tag "ED", which marks the prehashed form, then the key id, then the
  // 64-byte signature of the hash.
  std::vector<uint8_t> line{'E', 'D'};
  line.insert(line.end(), key_id_.begin(), key_id_.end());
  line.insert(line.end(), signature.begin(), signature.end());
  const std::string file = "untrusted comment: test signature\n" + base64_line(line) +
                           "trusted comment: " + std::string(trusted_comment) + "\n" + base64_line(global);
  return base64_encode(bytes_of(file));
}

}  // namespace quillo::testing
