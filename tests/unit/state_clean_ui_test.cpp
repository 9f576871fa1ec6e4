#include <gtest/gtest.h>

#include "state/state.h"

namespace quillo {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(CleanUi, KeepsOnlyTheTwoThemesExactly) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"dark", "dark"},        {"light", "light"},     {"Dark", std::nullopt}, {" dark", std::nullopt},
      {"dark ", std::nullopt}, {"blue", std::nullopt}, {"", std::nullopt},     {std::nullopt, std::nullopt},
  };
  for (const auto& [theme, cleaned] : cases) {
    SCOPED_TRACE(theme.value_or("(none)"));
    Ui ui;
    ui.theme = theme;
    EXPECT_EQ(clean_ui(ui).theme, cleaned);
  }
}

TEST(CleanUi, KeepsShortAsciiLanguageTags) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"pt-BR", "pt-BR"},
      {"en", "en"},
      {"", ""},
      {"abcdefghij12", "abcdefghij12"},
      {"abcdefghij123", std::nullopt},
      {"zh_Hant", std::nullopt},
      {"fr ", std::nullopt},
      {"é", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [locale, cleaned] : cases) {
    SCOPED_TRACE(locale.value_or("(none)"));
    Ui ui;
    ui.locale = locale;
    EXPECT_EQ(clean_ui(ui).locale, cleaned);
  }
}

TEST(CleanUi, TrimsPhrasesAndDropsEmptyAndLongOnes) {
  const std::string sixty_wide = repeat("é", 60);  // 60 characters, 120 bytes
  struct Case {
    const char* name;
    std::vector<std::string> phrases;
    std::vector<std::string> cleaned;
  };
  const Case cases[] = {
      {"trimmed, empty, spaces only", {"  Nice one  ", "", "   "}, {"Nice one"}},
      {"unicode white space", {"\u00a0\u3000Done\u2003\n"}, {"Done"}},
      {"61 characters after trimming", {" " + repeat("a", 61) + " "}, {}},
      {"60 characters of more bytes", {sixty_wide}, {sixty_wide}},
      {"order kept", {"b", "a"}, {"b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    ui.phrases = c.phrases;
    EXPECT_EQ(clean_ui(ui).phrases, c.cleaned);
  }
}

TEST(CleanUi, CountsTheThirtyPhrasesAmongValidOnes) {
  Ui blanks_first;
  for (int i = 0; i < 10; ++i)
    blanks_first.phrases.push_back(" ");
  std::vector<std::string> valid;
  for (int i = 0; i < 25; ++i)
    valid.push_back("p" + std::to_string(i));
  blanks_first.phrases.insert(blanks_first.phrases.end(), valid.begin(), valid.end());
  EXPECT_EQ(clean_ui(blanks_first).phrases, valid);

  Ui forty;
  for (int i = 0; i < 40; ++i)
    forty.phrases.push_back("p" + std::to_string(i));
  const auto cleaned = clean_ui(forty).phrases;
  EXPECT_EQ(cleaned, std::vector<std::string>(forty.phrases.begin(), forty.phrases.begin() + 30));
}

TEST(CleanUi, KeepsOnlyTableKeysWithShortEnoughValues) {
  Ui ui;
  ui.strings = {{"retry", ""},
                {"unknown", "x"},
                {"Retry", "x"},
                {"opening", repeat("a", 241)},
                {"offline_title", repeat("ü", 240)},
                {"placeholder", "  padded  "}};
  EXPECT_EQ(clean_ui(ui).strings,
            (std::unordered_map<std::string, std::string>{
                {"retry", ""}, {"offline_title", repeat("ü", 240)}, {"placeholder", "  padded  "}}));
}

TEST(CleanUi, PassesTheFlagsUnchanged) {
  Ui ui;
  ui.rtl = true;
  ui.signed_in = true;
  const Ui cleaned = clean_ui(ui);
  EXPECT_TRUE(cleaned.rtl);
  EXPECT_TRUE(cleaned.signed_in);
}

}  // namespace
}  // namespace quillo
