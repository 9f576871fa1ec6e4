#include <fstream>

#include <gtest/gtest.h>

#include "main/invoke_handler.h"
#include "quillo_config.h"
#include "state/state.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::read_file;
using testing::TestApp;
using namespace std::chrono_literals;

const std::string kWebAppPage = std::string(config::web_app_origin) + "/notes/today";
const std::string kBootPage = "quillo://localhost/index.html";

Quil held_note(std::string id) {
  Quil quil;
  quil.id = std::move(id);
  quil.text = "note";
  quil.held = true;
  quil.tries = 3;
  return quil;
}

class CoreCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(t.run_setup(), 0);
    std::lock_guard lock(t.fake.mutex);
    t.fake.calls.clear();
  }

  IpcAnswer from_web_app(std::string_view command, Json args = Json::object()) {
    return t.fake.invoke_as("main", kWebAppPage, command, std::move(args));
  }
  IpcAnswer set_ui(Json ui) { return from_web_app("set_ui", {{"ui", std::move(ui)}}); }
  Ui stored() { return ui_snapshot(*t.app->state); }
  std::filesystem::path ui_json() { return t.data_path("ui.json"); }
  bool was_called(const std::string& call) {
    return std::find(t.fake.calls.begin(), t.fake.calls.end(), call) != t.fake.calls.end();
  }

  TestApp t;
};

// --- set_ui ---

TEST_F(CoreCommands, SetUiStoresAndWritesTheCleanedUi) {
  const auto answer = set_ui({{"theme", "dark"},
                              {"locale", "de"},
                              {"strings", {{"retry", "Nochmal"}, {"bogus", "x"}}},
                              {"phrases", {"  Gut gemacht ", ""}}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(
      read_file(ui_json()),
      R"({"theme":"dark","rtl":false,"locale":"de","signedIn":false,"strings":{"retry":"Nochmal"},"phrases":["Gut gemacht"]})");
  EXPECT_EQ(stored().theme, "dark");
  EXPECT_EQ(stored().strings.size(), 1u);
  EXPECT_EQ(stored().phrases, std::vector<std::string>{"Gut gemacht"});
}

TEST_F(CoreCommands, SetUiThatChangesNothingLeavesUiJsonUntouched) {
  ASSERT_TRUE(set_ui({{"theme", "dark"}, {"strings", {{"retry", "a"}, {"opening", "b"}}}}).ok());
  const std::string content = read_file(ui_json());
  const auto old_time = std::filesystem::last_write_time(ui_json()) - 1h;
  std::filesystem::last_write_time(ui_json(), old_time);
  const size_t events_before = t.fake.emitted.size();

  // Equal after cleaning, and the map entries in another order.
  ASSERT_TRUE(
      set_ui({{"theme", "dark"}, {"strings", {{"opening", "b"}, {"bogus", "x"}, {"retry", "a"}}}}).ok());
  EXPECT_EQ(std::filesystem::last_write_time(ui_json()), old_time);
  EXPECT_EQ(read_file(ui_json()), content);
  // The tray and the bar are still brought up to date.
  EXPECT_EQ(t.fake.emitted.size(), events_before + 1);
  EXPECT_TRUE(was_called("set_theme bar dark"));
}

TEST_F(CoreCommands, SetUiWithPhrasesInAnotherOrderIsAChange) {
  ASSERT_TRUE(set_ui({{"phrases", {"a", "b"}}}).ok());
  const auto old_time = std::filesystem::last_write_time(ui_json()) - 1h;
  std::filesystem::last_write_time(ui_json(), old_time);
  ASSERT_TRUE(set_ui({{"phrases", {"b", "a"}}}).ok());
  EXPECT_NE(std::filesystem::last_write_time(ui_json()), old_time);
  EXPECT_EQ(stored().phrases, (std::vector<std::string>{"b", "a"}));
  EXPECT_NE(read_file(ui_json()).find(R"("phrases":["b","a"])"), std::string::npos);
}

TEST_F(CoreCommands, SetUiKeepsTheNewUiWhenUiJsonCannotBeWritten) {
  std::filesystem::create_directory(ui_json());  // a directory where the file should go
  const auto answer = set_ui({{"theme", "light"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(stored().theme, "light");
}

TEST_F(CoreCommands, SetUiRelabelsTheTrayIncludingTheHiddenUpdateItem) {
  ASSERT_TRUE(set_ui({{"strings",
                       {{"tray_new", "Neue Notiz"},
                        {"tray_voice", "Sprechen"},
                        {"tray_screenshot", "Bildschirm"},
                        {"tray_open", "Öffnen"},
                        {"tray_update", "Neu starten"},
                        {"tray_quit", "Beenden"},
                        {"tray_waiting", "{{count}} warten"}}}})
                  .ok());
  EXPECT_EQ(t.fake.item_text["new_quil"], "Neue Notiz");
  EXPECT_EQ(t.fake.item_text["voice"], "Sprechen");
  EXPECT_EQ(t.fake.item_text["screenshot"], "Bildschirm");
  EXPECT_EQ(t.fake.item_text["open"], "Öffnen");
  EXPECT_EQ(t.fake.item_text["update"], "Neu starten");
  EXPECT_EQ(t.fake.item_text["quit"], "Beenden");
  EXPECT_EQ(t.fake.item_text["waiting"], "0 warten");
  EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "update"), 0);

  ASSERT_TRUE(set_ui({{"strings", {{"tray_new", " "}}}}).ok());
  EXPECT_EQ(t.fake.item_text["new_quil"], "New quil");
  EXPECT_EQ(t.fake.item_text["update"], "Restart to update");
  EXPECT_EQ(t.fake.item_text["waiting"], "0 saved quils waiting to sync");
}

TEST_F(CoreCommands, SetUiThemesTheBarAndSendsItEveryText) {
  ASSERT_TRUE(set_ui({{"theme", "light"}, {"strings", {{"listening", "Ich höre"}}}}).ok());
  EXPECT_TRUE(was_called("set_theme bar light"));
  ASSERT_FALSE(t.fake.emitted.empty());
  const testing::EmittedEvent& event = t.fake.emitted.back();
  EXPECT_EQ(event.event, "ui");
  EXPECT_EQ(event.payload, ui_to_value(ui_with_all_texts(stored())));
  EXPECT_EQ(event.payload["strings"].size(), 18u);
  EXPECT_EQ(event.payload["strings"]["listening"], "Ich höre");
  EXPECT_EQ(event.payload["theme"], "light");

  ASSERT_TRUE(set_ui({{"theme", "sepia"}}).ok());
  EXPECT_TRUE(was_called("set_theme bar system"));
}

TEST_F(CoreCommands, SigningInMakesHeldNotesDue) {
  t.app->state->outbox.lock()->records.push_back(held_note("d1-1"));
  ASSERT_TRUE(set_ui({{"signedIn", true}}).ok());
  auto outbox = t.app->state->outbox.lock();
  EXPECT_FALSE(outbox->records[0].held);
  EXPECT_EQ(outbox->records[0].tries, 0u);
}

TEST_F(CoreCommands, StayingSignedInOrSigningOutLeavesHeldNotesHeld) {
  ASSERT_TRUE(set_ui({{"signedIn", true}}).ok());
  t.app->state->outbox.lock()->records.push_back(held_note("d1-1"));
  ASSERT_TRUE(set_ui({{"signedIn", true}, {"theme", "dark"}}).ok());
  EXPECT_TRUE(t.app->state->outbox.lock()->records[0].held);
  ASSERT_TRUE(set_ui({{"signedIn", false}}).ok());
  EXPECT_TRUE(t.app->state->outbox.lock()->records[0].held);
}

TEST(CoreCommandsWithoutBar, SetUiStillStoresWritesAndAnswers) {
  TestApp t;
  t.load_state();
  t.install_hooks();
  t.add_window("main", "/index.html");
  const auto answer = t.fake.invoke_as("main", kWebAppPage, "set_ui", {{"ui", {{"theme", "dark"}}}});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(ui_snapshot(*t.app->state).theme, "dark");
  EXPECT_TRUE(std::filesystem::exists(t.data_path("ui.json")));
  EXPECT_TRUE(t.fake.emitted.empty());
}

TEST(CoreCommandsWithoutDataDir, SetUiStoresInMemoryOnly) {
  TestApp t(TestApp::DataDir::missing);
  t.load_state();
  t.install_hooks();
  ASSERT_TRUE(t.fake.invoke_as("main", kWebAppPage, "set_ui", {{"ui", {{"rtl", true}}}}).ok());
  EXPECT_TRUE(ui_snapshot(*t.app->state).rtl);
}

// --- Rejections ---

TEST_F(CoreCommands, RejectsUndecodableArgumentsWithExactTexts) {
  struct Case {
    const char* command;
    Json args;
    const char* rejection;
  };
  const Case cases[] = {
      {"set_autostart",
       {{"enabled", "true"}},
       "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a "
       "boolean"},
      {"set_autostart", Json::object(),
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key "
       "enabled"},
      {"set_autostart",
       {{"Enabled", true}},
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key "
       "enabled"},
      {"open_external",
       {{"url", 5}},
       "invalid args `url` for command `open_external`: invalid type: integer `5`, expected a string"},
      {"open_external", Json::object(),
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
      {"set_ui", Json::object(),
       "invalid args `ui` for command `set_ui`: command set_ui missing required key ui"},
      {"set_ui",
       {{"ui", "dark"}},
       "invalid args `ui` for command `set_ui`: invalid type: string \"dark\", expected struct Ui"},
      {"set_ui",
       {{"ui", {{"rtl", nullptr}}}},
       "invalid args `ui` for command `set_ui`: invalid type: null, expected a boolean at `rtl`"},
      {"set_ui",
       {{"ui", {{"phrases", {"a", 1}}}}},
       "invalid args `ui` for command `set_ui`: invalid type: integer `1`, expected a string at `phrases`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rejection);
    const auto answer = from_web_app(c.command, c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.rejection);
  }
  EXPECT_FALSE(was_called("set_autostart on"));
  EXPECT_FALSE(was_called("set_autostart off"));
  EXPECT_FALSE(std::filesystem::exists(ui_json()));
}

TEST_F(CoreCommands, RejectsNamesTheDispatcherDoesNotKnow) {
  for (const std::string name : {"Set_ui", "set_UI", "set_ui ", "debug_log", "nonsense"}) {
    std::optional<IpcAnswer> answer;
    t.fake.hooks.ipc(IpcCall{name, Json::object(), "main", kWebAppPage},
                     [&](IpcAnswer a) { answer.emplace(std::move(a)); });
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), "Command " + name + " not found");
  }
}

TEST_F(CoreCommands, PermissionTableRefusesBeforeDispatch) {
  struct Case {
    const char* window;
    std::string url;
    const char* command;
  };
  const Case cases[] = {
      {"main", kBootPage, "debug_log"},
      {"main", kWebAppPage, "debug_log"},
      {"main", kWebAppPage, "boot_state"},
      {"bar", "quillo://localhost/bar.html", "set_ui"},
      {"toast", "quillo://localhost/toast.html", "show_main"},
      {"main", "https://elsewhere.example/", "web_ready"},
      {"main", kWebAppPage, "Set_ui"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.url + " " + c.command);
    const auto answer = t.fake.invoke_as(c.window, c.url, c.command);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string("Command ") + c.command + " not allowed by ACL");
  }
  EXPECT_FALSE(t.app->state->page_ready.load());
}

// --- boot_state, desktop_info ---

TEST_F(CoreCommands, BootStateOnAFirstRunAnswersTheDefaultsAndTheHomeUrl) {
  const auto answer = t.fake.invoke_as("main", kBootPage, "boot_state");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(
      answer->dump(),
      R"({"ui":{"locale":null,"phrases":[],"rtl":false,"signedIn":false,"strings":{},"theme":null},"url":")" +
          std::string(config::web_app_origin) + R"(/"})");
}

TEST_F(CoreCommands, BootStateCarriesOnlyTheStoredOverrides) {
  ASSERT_TRUE(set_ui({{"strings", {{"retry", "Nochmal"}}}}).ok());
  const auto answer = t.fake.invoke_as("main", kBootPage, "boot_state");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["ui"]["strings"], Json({{"retry", "Nochmal"}}));
}

TEST_F(CoreCommands, DesktopInfoNamesThePlatformAndVersion) {
  const auto answer = from_web_app("desktop_info");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"platform":"linux","updateReady":null,"version":")" + std::string(config::version) + R"("})");
}

// --- web_ready, show_main ---

TEST_F(CoreCommands, WebReadyMarksThePageReadyAndMakesNotesDueEachTime) {
  t.app->state->outbox.lock()->records.push_back(held_note("d1-1"));
  ASSERT_TRUE(from_web_app("web_ready").ok());
  EXPECT_TRUE(t.app->state->page_ready.load());
  {
    auto outbox = t.app->state->outbox.lock();
    EXPECT_FALSE(outbox->records[0].held);
    EXPECT_EQ(outbox->records[0].tries, 0u);
    EXPECT_TRUE(outbox->records[0].in_flight_since.has_value());
  }
  ASSERT_EQ(t.fake.scripts.size(), 1u);
  EXPECT_NE(t.fake.scripts[0].script.find("dispatch('capture_text'"), std::string::npos);

  {
    auto outbox = t.app->state->outbox.lock();
    outbox->records[0].in_flight_since.reset();
    outbox->records[0].held = true;
    outbox->records[0].tries = 2;
  }
  const auto second = from_web_app("web_ready");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, Json(nullptr));
  EXPECT_TRUE(t.app->state->page_ready.load());
  EXPECT_FALSE(t.app->state->outbox.lock()->records[0].held);
  EXPECT_EQ(t.fake.scripts.size(), 2u);
}

TEST_F(CoreCommands, ShowMainBringsTheWindowForward) {
  t.fake.hide_window("main");
  {
    std::lock_guard lock(t.fake.mutex);
    t.fake.windows["main"].minimized = true;
    t.fake.calls.clear();
  }
  const auto answer = from_web_app("show_main");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, Json(nullptr));
  EXPECT_EQ(t.fake.calls,
            (std::vector<std::string>{"unminimize_window main", "show_window main", "focus_window main"}));
  EXPECT_TRUE(t.fake.windows["main"].visible);
  EXPECT_TRUE(t.fake.windows["main"].focused);
  EXPECT_FALSE(t.fake.windows["main"].minimized);
}

// --- open_external ---

TEST_F(CoreCommands, OpenExternalHandsOnlyHttpsAndMailtoToTheSystem) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/help", true},
      {"HTTPS://Example.com", true},
      {"mailto:help@quillo.app", true},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"example.com", false},
  };
  for (const auto& [url, opens] : cases) {
    SCOPED_TRACE(url);
    t.fake.opened_urls.clear();
    const auto answer = from_web_app("open_external", {{"url", url}});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, Json(opens));
    EXPECT_EQ(t.fake.opened_urls, opens ? std::vector<std::string>{url} : std::vector<std::string>{});
  }
  t.fake.open_url_succeeds = false;
  EXPECT_EQ(*from_web_app("open_external", {{"url", "https://example.com"}}), Json(false));
}

// --- launch at login ---

TEST_F(CoreCommands, AutostartFollowsTheFacility) {
  EXPECT_EQ(*from_web_app("get_autostart"), Json(false));
  EXPECT_EQ(*from_web_app("set_autostart", {{"enabled", true}}), Json(true));
  EXPECT_TRUE(t.fake.autostart);
  EXPECT_EQ(*from_web_app("get_autostart"), Json(true));
  EXPECT_EQ(*from_web_app("set_autostart", {{"enabled", true}}), Json(true)) << "already on";
  EXPECT_EQ(*from_web_app("set_autostart", {{"enabled", false}}), Json(true));
  EXPECT_FALSE(t.fake.autostart);
}

TEST_F(CoreCommands, AutostartFailuresAnswerFalse) {
  t.fake.autostart_change_fails = true;
  EXPECT_EQ(*from_web_app("set_autostart", {{"enabled", true}}), Json(false));
  EXPECT_FALSE(t.fake.autostart);

  t.fake.autostart_change_fails = false;
  t.fake.autostart_query_fails = true;
  EXPECT_EQ(*from_web_app("get_autostart"), Json(false));
  // A query that fails after the change counts as off.
  EXPECT_EQ(*from_web_app("set_autostart", {{"enabled", true}}), Json(false));
  EXPECT_EQ(*from_web_app("set_autostart", {{"enabled", false}}), Json(true));
}

}  // namespace
}  // namespace quillo
