/*
 * Checks the UTF-8 helpers: length and prefix count code points rather than bytes, and trimming
 * and blankness treat Unicode white space as space, not only ASCII.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(Utf8, CountsCharactersNotBytes) {
  EXPECT_EQ(utf8_length(""), 0u);
  EXPECT_EQ(utf8_length("abc"), 3u);
  EXPECT_EQ(utf8_length("é…"), 2u);
  EXPECT_EQ(utf8_length("\xF0\x9F\x90\xA6"), 1u);  // a character outside the Basic Multilingual Plane
  // The four-byte character counts as one, so a prefix of 2 keeps "a" and all four of its bytes.
  EXPECT_EQ(utf8_prefix("a\xF0\x9F\x90\xA6" "bc", 2), "a\xF0\x9F\x90\xA6");
  EXPECT_EQ(utf8_prefix("abc", 10), "abc");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace("  hi  "), "hi");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80hi\xC2\xA0"), "hi");  // ideographic space, no-break space
  EXPECT_EQ(trim_unicode_whitespace("a b"), "a b");
  EXPECT_TRUE(is_blank(" \t\n\xE2\x80\xA8"));
  EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace quillo
