#include "support/base64.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUILLO_BASE64_AVX2 1
#endif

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

#ifdef QUILLO_BASE64_AVX2
// 24 bytes in, 32 characters out per round, after Wojciech Muła's vectorised base64 encoding. Each 128-bit
// lane expects its 12 bytes at byte offsets 4..15 (lower lane) and 0..11 (upper lane), which one unaligned
// load from four bytes before the round's input gives.
__attribute__((target("avx2"))) inline __m256i split_into_sextets(__m256i input) {
  const __m256i in =
      _mm256_shuffle_epi8(input, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1,  //
                                                 14, 15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5));
  const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
  const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
  const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
  const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(t1, t3);
}

__attribute__((target("avx2"))) inline __m256i sextets_to_ascii(__m256i in) {
  // Offsets to add per range: 0-25 'A', 26-51 'a'-26, 52-61 '0'-52, 62 '+'-62, 63 '/'-63.
  const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                                           65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  __m256i index = _mm256_subs_epu8(in, _mm256_set1_epi8(51));
  index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(in, _mm256_set1_epi8(25)));
  return _mm256_add_epi8(in, _mm256_shuffle_epi8(offsets, index));
}

// Encodes whole rounds while enough input is readable; answers how many input bytes it consumed.
__attribute__((target("avx2"))) size_t encode_rounds_avx2(const uint8_t* src, size_t length, char* dst) {
  if (length < 32) return 0;
  size_t done = 0;
  // First round: the bytes before the input are not readable, so move the words into place instead.
  __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  block = _mm256_permutevar8x32_epi32(block, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), sextets_to_ascii(split_into_sextets(block)));
  done += 24;
  dst += 32;
  // Later rounds read 32 bytes from 4 before the round's input.
  while (length - done >= 28) {
    block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + done - 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), sextets_to_ascii(split_into_sextets(block)));
    done += 24;
    dst += 32;
  }
  return done;
}

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif

}  // namespace

size_t base64_encoded_length(size_t byte_count) {
  return (byte_count + 2) / 3 * 4;
}

namespace {
// Writes exactly base64_encoded_length(length) characters.
void encode_into(const uint8_t* src, size_t length, char* dst) {
  size_t left = length;
#ifdef QUILLO_BASE64_AVX2
  if (has_avx2()) {
    const size_t consumed = encode_rounds_avx2(src, left, dst);
    src += consumed;
    dst += consumed / 3 * 4;
    left -= consumed;
  }
#endif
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
}  // namespace

void Base64Appender::add(std::span<const uint8_t> bytes) {
  size_t used = 0;
  while (held_count_ > 0 && held_count_ < 3 && used < bytes.size())
    held_[held_count_++] = bytes[used++];
  if (held_count_ == 3) {
    char group[4];
    encode_into(held_.data(), 3, group);
    out_.append(group, 4);
    held_count_ = 0;
  }
  // Whole groups through a buffer that stays in cache.
  constexpr size_t kBlockBytes = 3 * 4096;
  std::array<char, kBlockBytes / 3 * 4> encoded;
  const size_t whole = (bytes.size() - used) / 3 * 3;
  for (size_t end = used + whole; used < end;) {
    const size_t block = std::min(kBlockBytes, end - used);
    encode_into(bytes.data() + used, block, encoded.data());
    out_.append(encoded.data(), block / 3 * 4);
    used += block;
  }
  while (used < bytes.size())
    held_[held_count_++] = bytes[used++];
}

void Base64Appender::finish() {
  if (held_count_ == 0) return;
  char group[4];
  encode_into(held_.data(), held_count_, group);
  out_.append(group, 4);
  held_count_ = 0;
}

void base64_append(std::string& out, std::span<const uint8_t> bytes) {
  out.reserve(out.size() + base64_encoded_length(bytes.size()));
  Base64Appender appender(out);
  appender.add(bytes);
  appender.finish();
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
