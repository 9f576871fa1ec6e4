#include "support/base64.h"

#include <array>
#include <cstring>

namespace quillo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit group as its two characters, so that three bytes take two lookups.
struct PairTable {
  std::array<char, 4096 * 2> chars{};
  constexpr PairTable() {
    for (size_t i = 0; i < 4096; ++i) {
      chars[2 * i] = kAlphabet[i >> 6];
      chars[2 * i + 1] = kAlphabet[i & 0x3F];
    }
  }
};
constexpr PairTable kPairs;

constexpr uint8_t kInvalid = 0xFF;
struct DecodeTable {
  std::array<uint8_t, 256> values{};
  constexpr DecodeTable() {
    for (auto& v : values)
      v = kInvalid;
    for (uint8_t i = 0; i < 64; ++i)
      values[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
};
constexpr DecodeTable kDecode;

inline void put_group(char* out, uint32_t triple) {
  std::memcpy(out, &kPairs.chars[2 * (triple >> 12)], 2);
  std::memcpy(out + 2, &kPairs.chars[2 * (triple & 0xFFF)], 2);
}

}  // namespace

size_t base64_encoded_length(size_t byte_count) {
  return (byte_count + 2) / 3 * 4;
}

void base64_append(std::string& out, std::span<const uint8_t> bytes) {
  const size_t start = out.size();
  out.resize(start + base64_encoded_length(bytes.size()));
  char* dst = out.data() + start;
  const uint8_t* src = bytes.data();
  size_t left = bytes.size();
  // Four groups per round: independent lookups that the processor overlaps.
  while (left >= 12) {
    uint32_t t0 = uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    uint32_t t1 = uint32_t(src[3]) << 16 | uint32_t(src[4]) << 8 | src[5];
    uint32_t t2 = uint32_t(src[6]) << 16 | uint32_t(src[7]) << 8 | src[8];
    uint32_t t3 = uint32_t(src[9]) << 16 | uint32_t(src[10]) << 8 | src[11];
    put_group(dst, t0);
    put_group(dst + 4, t1);
    put_group(dst + 8, t2);
    put_group(dst + 12, t3);
    src += 12;
    dst += 16;
    left -= 12;
  }
  while (left >= 3) {
    put_group(dst, uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2]);
    src += 3;
    dst += 4;
    left -= 3;
  }
  if (left == 1) {
    const uint32_t v = uint32_t(src[0]) << 16;
    dst[0] = kAlphabet[(v >> 18) & 0x3F];
    dst[1] = kAlphabet[(v >> 12) & 0x3F];
    dst[2] = '=';
    dst[3] = '=';
  } else if (left == 2) {
    const uint32_t v = uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8;
    dst[0] = kAlphabet[(v >> 18) & 0x3F];
    dst[1] = kAlphabet[(v >> 12) & 0x3F];
    dst[2] = kAlphabet[(v >> 6) & 0x3F];
    dst[3] = '=';
  }
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

Result<std::vector<uint8_t>> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return make_error("base64: length is not a multiple of 4");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t pos = 0; pos < text.size(); pos += 4) {
    const bool last = pos + 4 == text.size();
    size_t padding = 0;
    if (last) padding = text[pos + 3] == '=' ? (text[pos + 2] == '=' ? 2 : 1) : 0;
    uint32_t group = 0;
    for (size_t i = 0; i < 4 - padding; ++i) {
      const uint8_t v = kDecode.values[static_cast<unsigned char>(text[pos + i])];
      if (v == kInvalid) return make_error("base64: invalid character");
      group = group << 6 | v;
    }
    group <<= 6 * padding;
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (padding == 2) {
      if (group & 0xFFFF) return make_error("base64: non-zero bits after the data");
    } else {
      out.push_back(static_cast<uint8_t>(group >> 8));
      if (padding == 1) {
        if (group & 0xFF) return make_error("base64: non-zero bits after the data");
      } else {
        out.push_back(static_cast<uint8_t>(group));
      }
    }
  }
  return out;
}

}  // namespace quillo
