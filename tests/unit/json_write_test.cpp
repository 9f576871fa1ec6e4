#include "support/json_write.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using Json = nlohmann::json;

std::string compact(const Json& value) {
  std::string out;
  append_compact_json(out, value);
  return out;
}

TEST(JsonWrite, WritesWhatTheJsonLibraryWritesButInRuns) {
  const std::string texts[] = {"",
                               "plain",
                               "quote \" and backslash \\",
                               std::string("controls \b\f\n\r\t \x01 \x1f end"),
                               "non-ASCII é … \xF0\x9F\x90\xA6 kept",
                               "</script> and ' stay",
                               std::string(100000, 'A') + "\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const Json value = {{"text", text}, {"id", "d1-1"}, {"n", 3}, {"list", {text, nullptr, true}}};
    EXPECT_EQ(compact(value), value.dump());
  }
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacters) {
  std::string out;
  append_json_string(out, "a\xC3(b\xFF");
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace quillo
