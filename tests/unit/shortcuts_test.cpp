/*
 * Tests the global shortcut rules. These cover parsing accelerator text, reading shortcuts.json,
 * registering the three built-in actions at setup and again at each keyboard change, and the get,
 * set, reset and suspend IPC commands called as the main window. The ShortcutsTest fixture runs
 * setup on a TestApp whose fake records registered accelerators, keys held by other programs, run
 * scripts and emitted events. The file keeps only the entries that were set, as written, while the
 * fake registers their parsed form. A press shows the bar before the web app hears of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "shortcuts/shortcuts.h"
#include "state/state.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using testing::TestApp;

Accelerator accel(uint8_t modifiers, std::string key) {
  return Accelerator{modifiers, std::move(key)};
}

// The built-in accelerators, listed in the order text, voice, screenshot; Alt parses to kOption.
const Accelerator kText = accel(kControl | kOption, "Space");
const Accelerator kVoice = accel(kControl | kOption, "KeyV");
const Accelerator kScreenshot = accel(kControl | kOption, "KeyS");

TEST(AcceleratorRule, Cases) {
  struct Case {
    std::string text;
    std::optional<Accelerator> parsed;
  };
  // The 12 bytes of Control+Alt+, 47 spaces and the 5 of Space make 64 bytes, the longest text
  // accepted; one more space is refused.
  const std::string padded = "Control+Alt+" + std::string(47, ' ') + "Space";  // 64 bytes
  // Modifier and key names ignore case and surrounding spaces. A shortcut needs Control, Option or
  // Command besides any Shift. CmdOrCtrl and Super both give Command, and repeated modifiers
  // collapse. Up, esc and Plus map to ArrowUp, Escape and Equal, and function keys stop at F24. An
  // empty or missing key, a key before a modifier, or an unknown name gives nullopt.
  const Case cases[] = {
      {"Control+Alt+Space", kText},
      {"control + option + space", kText},
      {" CTRL+alt+SPACE\t", kText},
      {padded, kText},
      {padded + " ", std::nullopt},  // 65 bytes, unusable without parsing
      {"Shift+Space", std::nullopt},
      {"Space", std::nullopt},
      {"Shift+KeyA", std::nullopt},
      {"KeyA", std::nullopt},
      {"Control+Shift+KeyA", accel(kControl | kShift, "KeyA")},
      {"CmdOrCtrl+v", accel(kCommand, "KeyV")},
      {"CommandOrControl+Super+1", accel(kCommand, "Digit1")},
      {"Control+Control+Up", accel(kControl, "ArrowUp")},
      {"alt+esc", accel(kOption, "Escape")},
      {"Alt+Enter", accel(kOption, "Enter")},
      {"Control+Plus", accel(kControl, "Equal")},
      {"Control+F24", accel(kControl, "F24")},
      {"Option+Numpad7", accel(kOption, "Numpad7")},
      {"Control+F25", std::nullopt},
      {"Control++Space", std::nullopt},
      {"Control+Alt+", std::nullopt},
      {"Control+Alt", std::nullopt},
      {"Control+Space+Alt", std::nullopt},
      {"Hyper+Space", std::nullopt},
      {"Control+Banana", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(parse_accelerator(c.text), c.parsed);
  }
}

TEST(ShortcutsFile, ReadsOnlyUsableEntriesOfAnObjectOfStrings) {
  using Map = std::map<ShortcutAction, std::string>;
  struct Case {
    std::string text;
    std::optional<Map> loaded;
  };
  // Unusable entries are dropped one at a time, such as an unparsable accelerator or an unknown or
  // differently cased action name. The whole file is refused for a non-string or null value,
  // anything but a single object, trailing text other than whitespace, a byte that is not valid
  // UTF-8, or empty text. A repeated key keeps its last value, and two actions may share one
  // accelerator in the file.
  const Case cases[] = {
      {R"({"text":"Shift+KeyA","voice":"Control+Alt+KeyJ","mail":"Control+Alt+KeyM"})",
       Map{{ShortcutAction::voice, "Control+Alt+KeyJ"}}},
      {R"({"text":"Control+Alt+KeyJ","voice":5})", std::nullopt},
      {R"({"voice":"ctrl + alt + j","voice":"Control+Alt+KeyK"})",
       Map{{ShortcutAction::voice, "Control+Alt+KeyK"}}},
      {R"({"Text":"Control+Alt+KeyJ","screenshot":"ctrl+alt+k"} )"
       "\n",
       Map{{ShortcutAction::screenshot, "ctrl+alt+k"}}},
      {R"({"text":"Control+Alt+KeyJ","voice":"Control+Alt+KeyJ"})",
       Map{{ShortcutAction::text, "Control+Alt+KeyJ"}, {ShortcutAction::voice, "Control+Alt+KeyJ"}}},
      {"{}", Map{}},
      {R"({"voice":"Control+Alt+KeyJ"} x)", std::nullopt},
      {R"(["voice"])", std::nullopt},
      {"\"Control+Alt+KeyJ\"", std::nullopt},
      {R"({"voice":"Control+Alt+KeyJ")", std::nullopt},
      {"{\"voice\":\"Control+Alt+Key\xff\"}", std::nullopt},
      {R"({"voice":null})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortcuts_from_json_text(c.text), c.loaded);
  }
}

struct ShortcutsTest : ::testing::Test {
  // Setup must return 0; a failed ASSERT here ends only start, so the calling test carries on.
  void start() { ASSERT_EQ(t.run_setup(), 0); }
  // Invokes an IPC command as the main window from the default web app URL.
  IpcAnswer call(std::string_view command, Json args = Json::object()) {
    return t.fake.invoke_as("main", default_web_app_url(), command, std::move(args));
  }
  // Expects the IPC call itself to succeed and returns its answer, which carries ok and, on a
  // refusal, a reason.
  Json set(std::string action, std::string accelerator) {
    auto answer = call("set_shortcut", {{"action", action}, {"accelerator", accelerator}});
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? *answer : Json();
  }
  // Collects the scripts that dispatch a hotkey_used event to the web app, in the order they ran.
  std::vector<std::string> hotkey_dispatches() const {
    std::vector<std::string> found;
    for (const auto& script : t.fake.scripts)
      if (script.script.find("'hotkey_used'") != std::string::npos) found.push_back(script.script);
    return found;
  }
  std::string file() const { return testing::read_file(t.data_path("shortcuts.json")); }
  // Tests call this before start so that setup reads the file.
  void write_file(std::string_view text) { std::ofstream(t.data_path("shortcuts.json")) << text; }
  bool bar_visible() const { return t.fake.windows.at("bar").visible; }
  // The `registered` member of each listed shortcut, in order.
  std::vector<bool> registered() {
    const Json listed = *call("get_shortcuts");
    std::vector<bool> flags;
    for (const Json& entry : listed)
      flags.push_back(entry["registered"].get<bool>());
    return flags;
  }

  TestApp t;
};

TEST_F(ShortcutsTest, StartRegistersTheBuiltInsAndListsThemInOrder) {
  start();
  // The actions are registered in the order text, voice, screenshot, and each is listed with its
  // current and default accelerator.
  EXPECT_EQ(t.fake.shortcuts.registered, (std::vector{kText, kVoice, kScreenshot}));
  EXPECT_EQ(
      call("get_shortcuts")->dump(),
      R"([{"accelerator":"Control+Alt+Space","action":"text","default":"Control+Alt+Space","registered":true},)"
      R"({"accelerator":"Control+Alt+KeyV","action":"voice","default":"Control+Alt+KeyV","registered":true},)"
      R"({"accelerator":"Control+Alt+KeyS","action":"screenshot","default":"Control+Alt+KeyS","registered":true}])");
}

TEST_F(ShortcutsTest, StartUsesTheFilesEntriesAsWritten) {
  write_file(R"({"voice":"ctrl + alt + j"})");
  start();
  // The file's text is registered in parsed form, yet listed back exactly as written.
  EXPECT_EQ(t.fake.shortcuts.registered,
            (std::vector{kText, accel(kControl | kOption, "KeyJ"), kScreenshot}));
  EXPECT_EQ((*call("get_shortcuts"))[1]["accelerator"], "ctrl + alt + j");
}

TEST_F(ShortcutsTest, SomethingThatIsNoFileInPlaceOfTheFileLoadsNothing) {
  // A directory named shortcuts.json is not read, so the defaults apply.
  std::filesystem::create_directories(t.data_path("shortcuts.json"));
  start();
  EXPECT_EQ(t.fake.shortcuts.registered, (std::vector{kText, kVoice, kScreenshot}));
}

TEST_F(ShortcutsTest, RefusedRegistrationIsLoggedAndListed) {
  // held_elsewhere makes the fake refuse those accelerators. The refusal is logged once, and the
  // action is listed as unregistered.
  t.fake.shortcuts.held_elsewhere = {kScreenshot};
  ::testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quillo] could not register Control+Alt+KeyS for screenshot\n");
  EXPECT_EQ((*call("get_shortcuts"))[2]["registered"], false);
  // The refused key is absent from the fake's registrations.
  EXPECT_EQ(t.fake.shortcuts.registered, (std::vector{kText, kVoice}));
}

TEST_F(ShortcutsTest, AShortcutLostWithTheKeyboardIsLoggedListedAndTriedAgainAtEveryChange) {
  start();
  t.fake.shortcuts.held_elsewhere = {kScreenshot};
  ::testing::internal::CaptureStderr();
  // A keyboard change registers every shortcut again.
  t.fake.shortcuts.keyboard_changed();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quillo] could not register Control+Alt+KeyS for screenshot\n");
  EXPECT_EQ(registered(), (std::vector{true, true, false}));
  EXPECT_FALSE(t.fake.shortcuts.is_registered(kScreenshot));

  ::testing::internal::CaptureStderr();
  t.fake.shortcuts.keyboard_changed();  // tried again, still held elsewhere: nothing new to say
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(registered(), (std::vector{true, true, false}));

  // Once the key is free, the next change takes it back.
  t.fake.shortcuts.held_elsewhere.clear();
  t.fake.shortcuts.keyboard_changed();
  EXPECT_EQ(registered(), (std::vector{true, true, true}));
  EXPECT_TRUE(t.fake.shortcuts.is_registered(kScreenshot));
}

TEST_F(ShortcutsTest, AShortcutRefusedWhenRegisteredIsTakenAtAKeyboardChangeThatFindsItFree) {
  t.fake.shortcuts.held_elsewhere = {kScreenshot};
  ::testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(set("voice", "Control+Alt+KeyJ"), (Json{{"ok", true}}));  // registers all three anew
  ::testing::internal::GetCapturedStderr();
  // The set's fresh registration still met the held key, so screenshot stays unregistered until a
  // later change finds the key free.
  EXPECT_EQ(registered(), (std::vector{true, true, false}));
  t.fake.shortcuts.held_elsewhere.clear();
  t.fake.shortcuts.keyboard_changed();
  EXPECT_EQ(registered(), (std::vector{true, true, true}));
  EXPECT_TRUE(t.fake.shortcuts.is_registered(kScreenshot));
}

TEST_F(ShortcutsTest, ALostAcceleratorThatTwoActionsShareIsLostForBoth) {
  write_file(R"({"voice":"ctrl + alt + j","screenshot":"Control+Alt+KeyJ"})");
  start();
  // Voice and screenshot parse to the same Control+Alt+KeyJ. Losing it logs both, each under its
  // text as written, while text stays registered.
  t.fake.shortcuts.held_elsewhere = {accel(kControl | kOption, "KeyJ")};
  ::testing::internal::CaptureStderr();
  t.fake.shortcuts.keyboard_changed();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[quillo] could not register ctrl + alt + j for voice\n"
            "[quillo] could not register Control+Alt+KeyJ for screenshot\n");
  EXPECT_EQ(registered(), (std::vector{true, false, false}));
}

TEST_F(ShortcutsTest, SetShortcutRefusals) {
  start();
  struct Case {
    std::string action;
    std::string accelerator;
    std::string reason;
  };
  // An action name must match exactly, and Shift alone or no modifier is invalid. Text over 64
  // bytes is also invalid: 12 + 60 + 4 = 76. An accelerator that parses to another action's
  // current one, however it is written, is a duplicate.
  const Case cases[] = {
      {"Text", "Control+Alt+KeyJ", "invalid"},
      {"mail", "Control+Alt+KeyJ", "invalid"},
      {"voice", "Shift+Space", "invalid"},
      {"voice", "Space", "invalid"},
      {"voice", "Control+Alt+" + std::string(60, ' ') + "KeyJ", "invalid"},
      {"voice", "control + option + space", "duplicate"},
      {"voice", "Ctrl+Alt+Space", "duplicate"},
      {"text", "Control+Alt+KeyS", "duplicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " " + c.accelerator);
    EXPECT_EQ(set(c.action, c.accelerator), (Json{{"ok", false}, {"reason", c.reason}}));
  }
  // No refusal writes the file or changes the registrations.
  EXPECT_FALSE(std::filesystem::exists(t.data_path("shortcuts.json")));
  EXPECT_EQ(t.fake.shortcuts.registered, (std::vector{kText, kVoice, kScreenshot}));
}

TEST_F(ShortcutsTest, SetShortcutMissingArgumentIsRejected) {
  start();
  // A missing or non-string accelerator fails the IPC call itself, instead of answering ok false.
  EXPECT_FALSE(call("set_shortcut", {{"action", "voice"}}).ok());
  EXPECT_FALSE(call("set_shortcut", {{"action", "voice"}, {"accelerator", 5}}).ok());
}

TEST_F(ShortcutsTest, SetShortcutSavesAndRegisters) {
  start();
  EXPECT_EQ(set("voice", "Control+Alt+KeyJ"), (Json{{"ok", true}}));
  EXPECT_EQ(file(), R"({"voice":"Control+Alt+KeyJ"})");
  EXPECT_EQ(t.fake.shortcuts.registered,
            (std::vector{kText, accel(kControl | kOption, "KeyJ"), kScreenshot}));
  // Its own current accelerator is no duplicate.
  EXPECT_EQ(set("text", "Control+Alt+Space"), (Json{{"ok", true}}));
  // Setting an action to its default still writes an entry for it to the file.
  EXPECT_EQ(file(), R"({"text":"Control+Alt+Space","voice":"Control+Alt+KeyJ"})");
}

TEST_F(ShortcutsTest, TakenRestoresThePreviousShortcutAndLeavesTheFile) {
  write_file(R"({"voice":"Control+Alt+KeyK"})");
  start();
  const Accelerator held = accel(kControl | kOption, "KeyJ");
  // Registering the new key fails, so the answer is taken. The old KeyK registration comes back,
  // and the file is left as it was.
  t.fake.shortcuts.held_elsewhere = {held};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(set("voice", "Control+Alt+KeyJ"), (Json{{"ok", false}, {"reason", "taken"}}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(file(), R"({"voice":"Control+Alt+KeyK"})");
  EXPECT_EQ(t.fake.shortcuts.registered,
            (std::vector{kText, accel(kControl | kOption, "KeyK"), kScreenshot}));
  EXPECT_EQ((*call("get_shortcuts"))[1]["accelerator"], "Control+Alt+KeyK");
  EXPECT_EQ((*call("get_shortcuts"))[1]["registered"], true);
}

TEST_F(ShortcutsTest, SuspendKeepsTheListAndSilencesPresses) {
  start();
  t.fake.shortcuts.held_elsewhere = {kScreenshot};
  // Suspending unregisters every shortcut, yet get_shortcuts keeps the flags from before the
  // suspension, and a press does nothing.
  EXPECT_EQ(*call("suspend_shortcuts", {{"suspended", true}}), Json(nullptr));
  EXPECT_TRUE(t.fake.shortcuts.registered.empty());
  EXPECT_EQ((*call("get_shortcuts"))[2]["registered"], true);  // as before the suspension
  EXPECT_FALSE(t.fake.press_shortcut("Control+Alt+Space"));
  EXPECT_FALSE(bar_visible());

  ::testing::internal::CaptureStderr();
  // Resuming registers again and refreshes the flags, so the screenshot key, held elsewhere
  // meanwhile, now reads false.
  EXPECT_EQ(*call("suspend_shortcuts", {{"suspended", false}}), Json(nullptr));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.fake.shortcuts.registered, (std::vector{kText, kVoice}));
  EXPECT_EQ((*call("get_shortcuts"))[2]["registered"], false);
  EXPECT_TRUE(t.fake.press_shortcut("Control+Alt+Space"));
  EXPECT_TRUE(bar_visible());
}

TEST_F(ShortcutsTest, SuccessfulSetEndsASuspensionButARefusalDoesNot) {
  start();
  (void)call("suspend_shortcuts", {{"suspended", true}});
  // A refused set leaves the suspension in place; the successful set after it registers all three
  // again.
  EXPECT_EQ(set("voice", "Shift+KeyJ")["reason"], "invalid");
  EXPECT_TRUE(t.fake.shortcuts.registered.empty());
  EXPECT_EQ(set("voice", "Control+Alt+KeyJ"), (Json{{"ok", true}}));
  EXPECT_EQ(t.fake.shortcuts.registered.size(), 3u);
}

TEST_F(ShortcutsTest, ResetWritesAnEmptyObjectAndAnswersTheBuiltIns) {
  write_file(R"({"voice":"Control+Alt+KeyK"})");
  start();
  // Reset writes an empty object and answers with the list of built-ins.
  const auto answer = call("reset_shortcuts");
  EXPECT_EQ(file(), "{}");
  EXPECT_EQ((*answer)[1]["accelerator"], "Control+Alt+KeyV");
  EXPECT_EQ(t.fake.shortcuts.registered, (std::vector{kText, kVoice, kScreenshot}));
}

TEST_F(ShortcutsTest, TextPressTogglesTheBarAndDispatchesOnlyWhenThePageIsReady) {
  start();
  // The case and spacing of the pressed text do not matter. Before the page is ready, the press
  // shows the bar but dispatches nothing. The second press, once the page is ready, hides the bar
  // and dispatches one hotkey_used naming the action.
  EXPECT_TRUE(t.fake.press_shortcut("ctrl+alt+space"));
  EXPECT_TRUE(bar_visible());
  EXPECT_TRUE(hotkey_dispatches().empty());
  t.app->state->page_ready = true;
  EXPECT_TRUE(t.fake.press_shortcut("Control+Alt+Space"));
  EXPECT_FALSE(bar_visible());
  EXPECT_EQ(
      hotkey_dispatches(),
      std::vector<std::string>{
          R"(window.__quilloDesktop && window.__quilloDesktop.dispatch('hotkey_used', {"action":"text"});)"});
}

TEST_F(ShortcutsTest, TheBarIsAskedToShowBeforeTheWebAppHearsOfThePress) {
  start();
  t.app->state->page_ready = true;
  t.fake.calls.clear();
  EXPECT_TRUE(t.fake.press_shortcut("Control+Alt+Space"));
  const auto shown = std::find(t.fake.calls.begin(), t.fake.calls.end(), "show_and_focus_panel bar");
  ASSERT_NE(shown, t.fake.calls.end());
  ASSERT_EQ(hotkey_dispatches().size(), 1u);
  const auto dispatched = std::find_if(t.fake.scripts.begin(), t.fake.scripts.end(), [](const auto& s) {
    return s.script.find("'hotkey_used'") != std::string::npos;
  });
  // calls_before counts the calls made before the script ran, so it must exceed the index of the
  // bar's show.
  EXPECT_GT(dispatched->calls_before, size_t(shown - t.fake.calls.begin()));
}

TEST_F(ShortcutsTest, APressRunsTheFirstActionThatHasTheAccelerator) {
  // Voice and text both parse to Control+Alt+KeyJ. Text comes first in the built-in order, so the
  // press runs text.
  write_file(R"({"voice":"Control+Alt+KeyJ","text":"ctrl+alt+j"})");
  start();
  t.app->state->page_ready = true;
  EXPECT_TRUE(t.fake.press_shortcut("Control+Alt+KeyJ"));
  EXPECT_TRUE(bar_visible());
  ASSERT_EQ(hotkey_dispatches().size(), 1u);
  EXPECT_NE(hotkey_dispatches()[0].find(R"({"action":"text"})"), std::string::npos);
}

TEST_F(ShortcutsTest, TheVoicePressStartsARecordingInTheBar) {
  start();
  t.app->state->page_ready = true;
  EXPECT_TRUE(t.fake.press_shortcut("Control+Alt+KeyV"));
  EXPECT_TRUE(bar_visible());
  // The voice press also emits voice_start to the bar.
  EXPECT_TRUE(std::any_of(t.fake.emitted.begin(), t.fake.emitted.end(),
                          [](const auto& e) { return e.event == "voice_start"; }));
  ASSERT_EQ(hotkey_dispatches().size(), 1u);
  EXPECT_NE(hotkey_dispatches()[0].find(R"({"action":"voice"})"), std::string::npos);
}

TEST(ShortcutsWithoutDataDir, WorkAndSaveNothing) {
  // With no data directory, set_shortcut still registers the key and answers ok, and the test
  // directory stays empty.
  TestApp t(TestApp::DataDir::missing);
  ASSERT_EQ(t.run_setup(), 0);
  const auto answer = t.fake.invoke_as("main", default_web_app_url(), "set_shortcut",
                                       {{"action", "voice"}, {"accelerator", "Control+Alt+KeyJ"}});
  EXPECT_EQ(*answer, (Json{{"ok", true}}));
  EXPECT_TRUE(t.fake.shortcuts.is_registered(accel(kControl | kOption, "KeyJ")));
  EXPECT_TRUE(std::filesystem::is_empty(t.dir.path()));
}

}  // namespace
}  // namespace quillo
