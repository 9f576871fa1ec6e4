#pragma once
// Decoding one complete brotli stream (RFC 7932).

#include <optional>
#include <span>
#include <vector>

namespace quillo {

// The decoded bytes; none when the stream is malformed, ends early, or has bytes after its end.
std::optional<std::vector<unsigned char>> brotli_decode(std::span<const unsigned char> stream);

}  // namespace quillo
