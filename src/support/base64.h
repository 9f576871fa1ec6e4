#pragma once
// Standard base64 (RFC 4648 section 4): "=" padding, no line breaks.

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
// Strict: standard alphabet only, padding required, no white space, zero bits after the data.
Result<std::vector<uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace quillo
