#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/icon.h"
#include "config/package.h"
#include "config/version.h"
#include "quillo_config.h"
#include "support/base64.h"

namespace quillo {
namespace {

TEST(PackageVersion, IsOnePointZeroPointTwo) {
  EXPECT_EQ(config::package_version(), (Version{1, 0, 2, "", ""}));
  EXPECT_EQ(to_string(config::package_version()), "1.0.2");
}

TEST(Identifier, IsAReverseDnsNameOfSeventeenCharacters) {
  EXPECT_EQ(config::identifier.size(), 17u);
  EXPECT_GE(std::count(config::identifier.begin(), config::identifier.end(), '.'), 2);
  EXPECT_TRUE(std::all_of(config::identifier.begin(), config::identifier.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  }));
}

TEST(DefaultWindowIcon, IsThirtyTwoSquareRgbaWithAShapeOnATransparentGround) {
  const auto pixels = config::default_window_icon();
  ASSERT_EQ(pixels.size(), 4096u);
  const auto alpha = [&](int x, int y) { return pixels[(y * 32 + x) * 4 + 3]; };
  int opaque = 0;
  for (int i = 0; i < 32 * 32; ++i)
    opaque += pixels[i * 4 + 3] == 255;
  EXPECT_GT(opaque, 32 * 32 / 2);
  EXPECT_EQ(alpha(16, 16), 255);
  // The square's rounded corners leave the very corners clear.
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_EQ(alpha(x, y), 0);
}

TEST(UpdatePublicKey, IsTheBase64OfAMinisignPublicKeyFile) {
  const auto file = base64_decode_strict(config::update_pubkey);
  ASSERT_TRUE(file.ok()) << file.error();
  const std::string text(file->begin(), file->end());
  const size_t newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = text.substr(0, newline);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;
  ASSERT_TRUE(text.ends_with("\n"));
  const std::string key_line = text.substr(newline + 1, text.size() - newline - 2);
  EXPECT_EQ(key_line.find('\n'), std::string::npos);

  const auto key = base64_decode_strict(key_line);
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_EQ(key->size(), 2u + 8u + 32u);  // algorithm, key id, Ed25519 public key
  EXPECT_EQ((*key)[0], 'E');
  EXPECT_EQ((*key)[1], 'd');
  // minisign names the key id (little-endian) in hexadecimal in the comment, without leading zeros: the
  // comment, and with it the file, is shorter for one key in sixteen.
  uint64_t key_id = 0;
  for (int i = 7; i >= 0; --i)
    key_id = (key_id << 8) | (*key)[2 + i];
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(key_id));
  EXPECT_EQ(comment, std::string("untrusted comment: minisign public key ") + hex);
}

TEST(ParseVersion, AcceptsStrictSemanticVersionsOnly) {
  struct Case {
    const char* text;
    bool valid;
    Version expected;
  };
  const Case cases[] = {
      {"1.0.2", true, {1, 0, 2, "", ""}},
      {"0.0.0", true, {0, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-0", true, {1, 0, 0, "0", ""}},
      {"1.0.0-alpha-1.x", true, {1, 0, 0, "alpha-1.x", ""}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},
      {"1.0.0-x.7.z.92+exp.sha.5114f85", true, {1, 0, 0, "x.7.z.92", "exp.sha.5114f85"}},
      {"1.0.0+build-7", true, {1, 0, 0, "", "build-7"}},
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"", false, {}},
      {"1", false, {}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"v1.0.0", false, {}},
      {" 1.0.0", false, {}},
      {"1.0.0 ", false, {}},
      {"01.0.0", false, {}},
      {"1.00.0", false, {}},
      {"1.0.-1", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-a..b", false, {}},
      {"1.0.0-a_b", false, {}},
      {"1.0.0+a+b", false, {}},
      {"1.0.0+a.", false, {}},
      {"18446744073709551616.0.0", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_version(c.text);
    ASSERT_EQ(parsed.ok(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(parsed.error(), std::string("not a semantic version: ") + c.text);
      continue;
    }
    EXPECT_EQ(*parsed, c.expected);
    EXPECT_EQ(to_string(*parsed), c.text);
  }
}

TEST(CompareVersions, FollowsReleaseOrder) {
  // Each group ranks strictly below the next; within a group the versions differ only in build metadata,
  // which takes no part in the order: they are equivalent, and equal only to themselves.
  const std::vector<std::vector<const char*>> ascending = {
      {"0.9.9", "0.9.9+zzz"},
      {"1.0.0-0", "1.0.0-0+1"},
      {"1.0.0-1"},
      {"1.0.0-2"},
      {"1.0.0-10"},
      {"1.0.0-18446744073709551616"},
      {"1.0.0-alpha"},
      {"1.0.0-alpha.1"},
      {"1.0.0-alpha.1.0"},
      {"1.0.0-alpha.beta"},
      {"1.0.0-beta"},
      {"1.0.0-beta.2"},
      {"1.0.0-beta.11"},
      {"1.0.0-beta-2"},
      {"1.0.0-beta2"},
      {"1.0.0-rc.1", "1.0.0-rc.1+build"},
      {"1.0.0", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+2.a", "1.0.0+a", "1.0.0+zzz"},
      {"1.0.2", "1.0.2+zzz", "1.0.2+0"},
      {"1.0.10"},
      {"1.1.0"},
      {"2.0.0"},
      {"10.0.0"},
  };
  struct Ranked {
    std::string text;
    size_t rank;
    Version version;
  };
  std::vector<Ranked> versions;
  for (size_t rank = 0; rank < ascending.size(); ++rank) {
    for (const char* text : ascending[rank]) {
      auto parsed = parse_version(text);
      ASSERT_TRUE(parsed.ok()) << text;
      versions.push_back({text, rank, *parsed});
    }
  }
  for (const Ranked& a : versions) {
    for (const Ranked& b : versions) {
      SCOPED_TRACE(a.text + " vs " + b.text);
      EXPECT_EQ(a.version < b.version, a.rank < b.rank);
      EXPECT_EQ(a.version > b.version, a.rank > b.rank);
      EXPECT_EQ(std::is_eq(a.version <=> b.version), a.rank == b.rank);
      EXPECT_EQ(a.version == b.version, a.text == b.text);
    }
  }
}

}  // namespace
}  // namespace quillo
