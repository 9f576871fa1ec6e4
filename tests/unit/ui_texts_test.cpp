#include <gtest/gtest.h>

#include "quillo_config.h"
#include "state/state.h"
#include "support/url.h"

namespace quillo {
namespace {

TEST(UiTextTable, HoldsTheEighteenTextsInOrder) {
  const auto table = default_ui_texts();
  ASSERT_EQ(table.size(), 18u);
  EXPECT_EQ(table.front().key, "placeholder");
  EXPECT_EQ(table.front().text, "Quil anything on your mind\u2026");
  EXPECT_EQ(table[3].key, "tray_waiting");
  EXPECT_EQ(table[3].text, "{{count}} saved quils waiting to sync");
  EXPECT_EQ(table[7].text, "Saved. I'll send it when you're back online.");
  EXPECT_EQ(table.back().key, "retry");
  EXPECT_EQ(table.back().text, "Try again");
}

TEST(UiText, PrefersANonBlankOverride) {
  Ui ui;
  ui.strings = {{"retry", "   "}, {"opening", " Lädt … "}, {"custom", "mine"}};
  EXPECT_EQ(ui_text(ui, "retry"), "Try again") << "a blank override falls back";
  EXPECT_EQ(ui_text(ui, "opening"), " Lädt … ") << "kept untrimmed";
  EXPECT_EQ(ui_text(ui, "tray_new"), "New quil");
  EXPECT_EQ(ui_text(ui, "custom"), "mine");
  EXPECT_EQ(ui_text(ui, "not_a_key"), "");
  EXPECT_EQ(ui_text(Ui{}, "Retry"), "") << "keys are case-sensitive";
}

TEST(UiWithAllTexts, FillsEveryKeyWithItsText) {
  const Ui all = ui_with_all_texts(Ui{});
  ASSERT_EQ(all.strings.size(), 18u);
  for (const UiText& entry : default_ui_texts())
    EXPECT_EQ(all.strings.at(std::string(entry.key)), entry.text);

  Ui ui;
  ui.theme = "dark";
  ui.strings = {{"retry", " "}, {"opening", "Lädt"}, {"extra", "kept"}};
  const Ui filled = ui_with_all_texts(ui);
  EXPECT_EQ(filled.theme, "dark");
  EXPECT_EQ(filled.strings.size(), 19u);
  EXPECT_EQ(filled.strings.at("retry"), "Try again");
  EXPECT_EQ(filled.strings.at("opening"), "Lädt");
  EXPECT_EQ(filled.strings.at("extra"), "kept");
}

TEST(UiJson, WritesCompactTextInFieldOrder) {
  EXPECT_EQ(ui_to_json_string(Ui{}),
            R"({"theme":null,"rtl":false,"locale":null,"signedIn":false,"strings":{},"phrases":[]})");
  Ui ui;
  ui.theme = "light";
  ui.rtl = true;
  ui.locale = "de";
  ui.signed_in = true;
  ui.strings = {{"retry", "Nochmal \"jetzt\""}};
  ui.phrases = {"Schön", "b"};
  EXPECT_EQ(
      ui_to_json_string(ui),
      R"({"theme":"light","rtl":true,"locale":"de","signedIn":true,"strings":{"retry":"Nochmal \"jetzt\""},"phrases":["Schön","b"]})");
  EXPECT_EQ(ui_from_text(ui_to_json_string(ui)).value(), ui);
}

TEST(UiJson, ValueHasTheSixMembers) {
  Ui ui;
  ui.locale = "de";
  ui.strings = {{"retry", "x"}};
  EXPECT_EQ(
      ui_to_value(ui).dump(),
      R"({"locale":"de","phrases":[],"rtl":false,"signedIn":false,"strings":{"retry":"x"},"theme":null})");
}

TEST(DefaultWebAppUrl, IsTheWebAppHostsRootOverHttps) {
  const auto url = parse_url(default_web_app_url());
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, config::web_app_host);
  EXPECT_EQ(url->rest, "/");
  EXPECT_TRUE(default_web_app_url().ends_with("/"));
}

}  // namespace
}  // namespace quillo
