#include "support/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace quillo {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The RFC's own definition, one six-bit group at a time: the reference for the fast encoder.
std::string reference_encode(const std::vector<uint8_t>& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (uint8_t byte : bytes) {
    bits = bits << 8 | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
  while (out.size() % 4 != 0)
    out += '=';
  return out;
}

TEST(Base64, Rfc4648TestVectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded) << plain;
    auto decoded = base64_decode_strict(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

TEST(Base64, UsesThePlusAndSlashAlphabet) {
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xFF, 0xFF, 0xFF}), "////");
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{0x00, 0x00, 0x00}), "AAAA");
}

TEST(Base64, MatchesTheReferenceAtEveryLengthAndRoundTrips) {
  std::mt19937 random(4648);
  for (size_t length = 0; length < 200; ++length) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes)
      b = static_cast<uint8_t>(random());
    const std::string encoded = base64_encode(bytes);
    ASSERT_EQ(encoded, reference_encode(bytes)) << length;
    EXPECT_EQ(encoded.size(), base64_encoded_length(length));
    auto decoded = base64_decode_strict(encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, MatchesTheReferenceOnALargePayload) {
  std::mt19937 random(6);
  std::vector<uint8_t> bytes(1 << 20 | 7);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(random());
  const std::string encoded = base64_encode(bytes);
  EXPECT_EQ(encoded, reference_encode(bytes));
  EXPECT_EQ(*base64_decode_strict(encoded), bytes);
}

TEST(Base64, AppendKeepsWhatWasThere) {
  std::string out = "data:;base64,";
  base64_append(out, bytes_of("foobar"));
  EXPECT_EQ(out, "data:;base64,Zm9vYmFy");
}

TEST(Base64, BytesThatArriveInPiecesEncodeAsTheirWhole) {
  std::mt19937 random(77);
  std::vector<uint8_t> bytes(40000);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(random());
  const std::string whole = reference_encode(bytes);
  // Piece sizes: every remainder modulo three, sizes across the appender's block, and empty pieces.
  const std::vector<size_t> piece_sizes[] = {{1},     {2},     {3},        {4},    {5, 0, 1},
                                             {7, 11}, {12287}, {12288, 1}, {12289}};
  for (const auto& sizes : piece_sizes) {
    std::string out = "head,";
    Base64Appender appender(out);
    size_t at = 0;
    for (size_t n = 0; at < bytes.size(); ++n) {
      const size_t size = std::min(sizes[n % sizes.size()], bytes.size() - at);
      appender.add({bytes.data() + at, size});
      at += size;
    }
    appender.finish();
    EXPECT_EQ(out, "head," + whole) << "pieces of " << sizes.front() << " bytes first";
  }
  for (size_t length : {0, 1, 2}) {
    std::string out;
    Base64Appender appender(out);
    appender.add({bytes.data(), length});
    appender.finish();
    EXPECT_EQ(out, reference_encode({bytes.begin(), bytes.begin() + length})) << length;
  }
}

TEST(Base64, StrictDecodingRefusesEverythingButCanonicalPaddedText) {
  const std::string_view refused[] = {
      "Zg",      // no padding
      "Zg=",     // short padding
      "Z===",    // too much padding
      "====",    // padding only
      "Zh==",    // bits after the data
      "Zm9=",    // bits after the data
      "Zm 9v",   // white space
      "Zm9v\n",  // line break
      "Zm9v\r\nZm9v",
      "Zm-_",        // URL alphabet
      "=Zm9",        // padding first
      "Zg==Zg==",    // padding inside
      "Zm9vY",       // length
      "Zm\xC3\xA9",  // not ASCII
  };
  for (std::string_view text : refused)
    EXPECT_FALSE(base64_decode_strict(text).ok()) << text;
}

}  // namespace
}  // namespace quillo
