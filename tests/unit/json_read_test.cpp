#include <string>

#include <gtest/gtest.h>

#include "outbox/outbox_file.h"
#include "state/state.h"
#include "support/json_depth.h"
#include "support/json_read.h"

namespace quillo {
namespace {

using namespace std::string_literals;

std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct TextCase {
  const char* name;
  std::string text;
  bool reads;
};

TEST(JsonReadingRules, OnlyWhiteSpaceMaySurroundTheValue) {
  const TextCase cases[] = {
      {"white space around", " \t\r\n{}\n ", true},
      {"byte-order mark before", "\xEF\xBB\xBF{}", false},
      {"byte-order mark after white space", " \xEF\xBB\xBF{}", false},
      {"NUL after the value", "{}\0{\"x\""s, false},
      {"NUL after the value and white space", "{} \0"s, false},
      {"NUL before the value", "\0{}"s, false},
      {"NUL alone", "\0"s, false},
      {"escaped NUL inside a string", R"("a\u0000b")", true},
      {"raw NUL inside a string", "\"a\0b\""s, false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_json_strict(c.text).ok(), c.reads);
  }
}

TEST(JsonReadingRules, RefusesNestingDeeperThanTheLimit) {
  EXPECT_TRUE(parse_json_strict(nested(kMaxJsonDepth)).ok());
  EXPECT_TRUE(parse_json_strict("{\"a\":" + nested(kMaxJsonDepth - 1) + "}").ok());
  EXPECT_FALSE(parse_json_strict(nested(kMaxJsonDepth + 1)).ok());
  // Deep enough to wear out the stack of a recursive copy or comparison, were it read.
  EXPECT_FALSE(parse_json_strict(nested(100'000)).ok());
  EXPECT_FALSE(parse_json_strict("{\"a\":" + nested(100'000) + "}").ok());
}

TEST(JsonReadingRules, BracketsInsideStringsDoNotCountAsNesting) {
  const std::string brackets(1000, '[');
  EXPECT_TRUE(json_depth_within("\"" + brackets + "\""));
  EXPECT_TRUE(json_depth_within(R"(["\"[[[[", "\\"])", 1));
  EXPECT_FALSE(json_depth_within(R"(["\\", [[]]])", 2));
  EXPECT_TRUE(parse_json_strict("[\"" + brackets + "\"]").ok());
}

TEST(JsonReadingRules, StateFilesFollowThem) {
  const std::string ui = R"({"rtl":true})";
  const std::string outbox = R"([{"id":"a","text":"t","created_ms":5}])";
  ASSERT_TRUE(ui_from_text(ui).ok());
  ASSERT_TRUE(outbox_records_from_text(outbox).ok());
  const std::string deep = nested(100'000);
  for (const std::string& text :
       {"\xEF\xBB\xBF" + ui, ui + "\0 garbage"s, R"({"rtl":true,"deep":)" + deep + "}"}) {
    EXPECT_FALSE(ui_from_text(text).ok());
  }
  for (const std::string& text : {"\xEF\xBB\xBF" + outbox, outbox + "\0[]"s,
                                  R"([{"id":"a","text":"t","created_ms":5,"deep":)" + deep + "}]"}) {
    EXPECT_FALSE(outbox_records_from_text(text).ok());
  }
}

}  // namespace
}  // namespace quillo
