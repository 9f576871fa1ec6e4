#pragma once
// Standard base64 (RFC 4648 section 4): "=" padding, no line breaks.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quillo {

size_t base64_encoded_length(size_t byte_count);
// Appends the encoding of `bytes` to `out`.
void base64_append(std::string& out, std::span<const uint8_t> bytes);
std::string base64_encode(std::span<const uint8_t> bytes);

// Appends the encoding of bytes that arrive in pieces: after `finish`, `out` has gained exactly what
// base64_append gives for the pieces joined. The text goes to `out` through a small buffer, never
// zero-filled first, so a large `out` is written once.
class Base64Appender {
 public:
  explicit Base64Appender(std::string& out) : out_(out) {}
  void add(std::span<const uint8_t> bytes);
  // The last one or two bytes with their padding.
  void finish();

 private:
  std::string& out_;
  std::array<uint8_t, 3> held_{};
  size_t held_count_ = 0;
};
// Strict: standard alphabet only, padding required, no white space, zero bits after the data.
Result<std::vector<uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace quillo
