#pragma once
// A minisign key pair made in memory, for tests that need releases signed the way the update host signs them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillo::testing {

class TestSigner {
 public:
  TestSigner();
  // Base64 of the public-key file.
  std::string public_key_base64() const;
  // Base64 of a prehashed signature file over `data` with the given trusted comment.
  std::string sign_base64(std::span<const uint8_t> data, std::string_view trusted_comment) const;

 private:
  std::array<uint8_t, 8> key_id_{};
  std::array<uint8_t, 32> public_key_{};
  std::array<uint8_t, 64> secret_key_{};
};

std::span<const uint8_t> bytes_of(std::string_view text);

}  // namespace quillo::testing
