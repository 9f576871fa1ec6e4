#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "state/state.h"
#include "support/file_faults.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::read_file;
using testing::TestApp;

struct ReadCase {
  const char* name;
  const char* text;
  bool reads;
};

TEST(UiReading, AcceptsOnlyTextsThatFollowEveryRule) {
  const ReadCase cases[] = {
      {"complete record",
       R"({"theme":"dark","rtl":true,"locale":"de","signedIn":true,"strings":{"retry":"x"},"phrases":["a"]})",
       true},
      {"empty object", "{}", true},
      {"white space around", " \t\r\n{\"rtl\":true}\n\n  ", true},
      {"extra key with any value", R"({"rtl":true,"extra":{"deep":[1,null]}})", true},
      {"null theme and locale", R"({"theme":null,"locale":null})", true},
      {"empty text", "", false},
      {"white space only", " \n ", false},
      {"null rtl", R"({"rtl":null})", false},
      {"null signedIn", R"({"signedIn":null})", false},
      {"theme twice", R"({"theme":"dark","theme":"light"})", false},
      {"second value after", R"({"rtl":true} {})", false},
      {"trailing garbage", R"({"rtl":true}x)", false},
      {"not an object", R"(["dark"])", false},
      {"number theme", R"({"theme":1})", false},
      {"string rtl", R"({"rtl":"true"})", false},
      {"null strings", R"({"strings":null})", false},
      {"null phrases", R"({"phrases":null})", false},
      {"non-string strings value", R"({"strings":{"retry":1}})", false},
      {"non-string phrase", R"({"phrases":["a",2]})", false},
      {"strings as array", R"({"strings":["retry"]})", false},
      {"key in other case is skipped", R"({"RTL":null})", true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui_from_text(c.text).ok(), c.reads);
  }
}

TEST(UiReading, TakesEveryFieldOfAValidRecord) {
  const auto ui = ui_from_text(
      R"({"theme":"dark","rtl":true,"locale":"pt-BR","signedIn":true,"strings":{"retry":"Nochmal"},"phrases":["a","b"]})");
  ASSERT_TRUE(ui.ok());
  EXPECT_EQ(ui->theme, "dark");
  EXPECT_TRUE(ui->rtl);
  EXPECT_EQ(ui->locale, "pt-BR");
  EXPECT_TRUE(ui->signed_in);
  EXPECT_EQ(ui->strings, (std::unordered_map<std::string, std::string>{{"retry", "Nochmal"}}));
  EXPECT_EQ(ui->phrases, (std::vector<std::string>{"a", "b"}));
}

TEST(UiReading, MissingKeysGiveTheDefaults) {
  const auto ui = ui_from_text("{}");
  ASSERT_TRUE(ui.ok());
  EXPECT_EQ(*ui, Ui{});
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(LoadAppState, ReadsAndCleansUiJson) {
  TestApp t;
  const std::string stored =
      R"({"theme":"Dark","locale":"de-CH","strings":{"retry":"Nochmal","nope":"x"},"phrases":[" hi "]})";
  write_file(t.data_path("ui.json"), stored);
  t.load_state();
  const Ui ui = ui_snapshot(*t.app->state);
  EXPECT_EQ(ui.theme, std::nullopt);
  EXPECT_EQ(ui.locale, "de-CH");
  EXPECT_EQ(ui.strings, (std::unordered_map<std::string, std::string>{{"retry", "Nochmal"}}));
  EXPECT_EQ(ui.phrases, std::vector<std::string>{"hi"});
  EXPECT_EQ(read_file(t.data_path("ui.json")), stored) << "nothing is written back at start-up";
  EXPECT_FALSE(t.app->state->page_ready.load());
}

TEST(LoadAppState, BrokenOrEmptyUiJsonGivesTheDefaultAndStaysAsItIs) {
  for (const std::string content : {"", R"({"theme":"dark","rtl":null})", R"({"rtl":true}{"rtl":true})"}) {
    SCOPED_TRACE(content);
    TestApp t;
    write_file(t.data_path("ui.json"), content);
    const auto before = std::filesystem::last_write_time(t.data_path("ui.json"));
    t.load_state();
    EXPECT_EQ(ui_snapshot(*t.app->state), Ui{});
    EXPECT_EQ(read_file(t.data_path("ui.json")), content);
    EXPECT_EQ(std::filesystem::last_write_time(t.data_path("ui.json")), before);
  }
}

TEST(LoadAppState, WithoutFilesStartsEmptyAndRemembersWhereTheOutboxGoes) {
  TestApp t;
  t.load_state();
  EXPECT_EQ(ui_snapshot(*t.app->state), Ui{});
  auto outbox = t.app->state->outbox.lock();
  EXPECT_TRUE(outbox->records.empty());
  EXPECT_EQ(outbox->path, t.data_path("outbox.json"));
  EXPECT_EQ(outbox->seq, 0u);
}

TEST(LoadAppState, WithoutADataDirectoryTheOutboxHasNoPath) {
  TestApp t(TestApp::DataDir::missing);
  t.load_state();
  EXPECT_EQ(ui_snapshot(*t.app->state), Ui{});
  EXPECT_EQ(ui_json_path(*t.app), std::nullopt);
  EXPECT_EQ(t.app->state->outbox.lock()->path, std::nullopt);
}

TEST(LoadAppState, ReadsTheOutboxFile) {
  TestApp t;
  write_file(
      t.data_path("outbox.json"),
      R"([{"id":"d1-1","kind":"text","text":"hello","file":null,"mime":null,"created_ms":1,"refusals":0,"tries":2,"held":true}])");
  t.load_state();
  auto outbox = t.app->state->outbox.lock();
  ASSERT_EQ(outbox->records.size(), 1u);
  EXPECT_EQ(outbox->records[0].text, "hello");
  EXPECT_TRUE(outbox->records[0].held);
}

}  // namespace
TEST(LoadAppState, StateFilesThatAreNoFilesGiveTheDefaultsAndAreMovedAside) {
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> cases[] = {
      {"directories", [](const auto& path) { std::filesystem::create_directories(path / "inside"); }},
      {"FIFOs", [](const auto& path) { testing::make_fifo(path); }},  // no writer: a blocking open hangs
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    TestApp t;
    make(t.data_path("ui.json"));
    make(t.data_path("outbox.json"));
    t.load_state();
    EXPECT_EQ(ui_snapshot(*t.app->state), Ui{});
    EXPECT_TRUE(t.app->state->outbox.lock()->records.empty());
    for (const char* name : {"ui.json", "outbox.json"}) {
      EXPECT_FALSE(std::filesystem::exists(t.data_path(name))) << name;
      EXPECT_TRUE(std::filesystem::exists(t.data_path(std::string(name) + ".corrupt"))) << name;
    }
    Ui dark;
    dark.theme = "dark";
    store_ui(*t.app, dark);
    EXPECT_EQ(ui_from_text(read_file(t.data_path("ui.json")))->theme, "dark") << "the next write works";
  }
}

TEST(StoreUi, ReplacesUiJsonWholeAndNeverInPlace) {
  TestApp t;
  write_file(t.data_path("ui.json"), R"({"theme":"light"})");
  t.load_state();
  // A second name for the old file: a write in place would change what it shows.
  std::filesystem::create_hard_link(t.data_path("ui.json"), t.data_path("old-ui.json"));
  Ui dark;
  dark.theme = "dark";
  store_ui(*t.app, dark);
  EXPECT_EQ(ui_from_text(read_file(t.data_path("ui.json")))->theme, "dark");
  EXPECT_EQ(read_file(t.data_path("old-ui.json")), R"({"theme":"light"})");
  EXPECT_FALSE(std::filesystem::exists(t.data_path("ui.json.tmp")));

  // When the new content cannot be written whole, the last written file stays.
  const std::string before = read_file(t.data_path("ui.json"));
  std::filesystem::create_directory(t.data_path("ui.json.tmp"));
  Ui rtl = dark;
  rtl.rtl = true;
  store_ui(*t.app, rtl);
  EXPECT_EQ(read_file(t.data_path("ui.json")), before);
  EXPECT_TRUE(ui_snapshot(*t.app->state).rtl) << "in force until the process ends";
}

}  // namespace quillo
