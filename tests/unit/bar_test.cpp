#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "outbox_test_fixture.h"
#include "panel/panel.h"
#include "panel/placement.h"
#include "state/state.h"

namespace quillo::testing {
namespace {

const Command& bar_command(std::string_view name) {
  static const std::vector<Command> commands = bar_commands();
  for (const Command& c : commands)
    if (c.name == name) return c;
  throw std::logic_error("no command");
}

using BarTest = CaptureTest;

TEST_F(BarTest, TheWindowIsAHiddenFloatingPanel) {
  const WindowSpec& spec = platform.windows.at("bar").spec;
  EXPECT_EQ(spec.kind, WindowKind::panel);
  EXPECT_EQ(spec.page, "/bar.html");
  EXPECT_EQ(spec.title, "Quillo");
  EXPECT_EQ(spec.width, 720);
  EXPECT_EQ(spec.height, 72);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.visible);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.shadow);
  EXPECT_TRUE(spec.focusable);
  EXPECT_FALSE(spec.remember_geometry);

  const auto panel = find_panel(app, "bar");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->panel_class().name, "BarPanel");
  EXPECT_TRUE(panel->can_become_key_window());
  EXPECT_TRUE(panel->is_floating_panel());
  EXPECT_EQ(panel->level(), 4);
  EXPECT_EQ(panel->style_mask() & 0x80, 0x80u);
  EXPECT_TRUE(panel->prevents_activation());
  EXPECT_EQ(panel->collection_behavior(), 0x101u);
  ASSERT_TRUE(panel->delegate());
  EXPECT_TRUE(panel->delegate()->has_handler(PanelMessage::window_did_resign_key));
  for (PanelMessage mouse : {PanelMessage::mouse_entered, PanelMessage::mouse_exited,
                             PanelMessage::mouse_moved, PanelMessage::cursor_update})
    EXPECT_FALSE(panel->delegate()->has_handler(mouse));
}

TEST(BarCreation, ThemesTheWindowFromTheStoredUi) {
  TempDir dir;
  FakePlatform platform(dir.path());
  App app(platform);
  Ui ui;
  ui.theme = "dark";
  app.state = std::make_unique<AppState>(ui, Outbox{});
  ASSERT_TRUE(create_bar(app).ok());
  EXPECT_EQ(platform.windows.at("bar").theme, "dark");
}

TEST(BarCreation, AFailedWindowBuildGivesThePlatformsCause) {
  FakePlatform platform(std::nullopt);
  App app(platform);
  app.state = std::make_unique<AppState>(Ui{}, Outbox{});
  platform.failing_window_builds.insert("bar");
  const auto created = create_bar(app);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "window bar could not be built");
  EXPECT_FALSE(find_panel(app, "bar"));
}

TEST(BarCreation, ConvertingAMissingWindowFails) {
  FakePlatform platform(std::nullopt);
  App app(platform);
  const auto converted = convert_to_panel(app, "bar", kBarPanelClass);
  ASSERT_FALSE(converted.ok());
  EXPECT_NE(converted.error().find("Failed to get window"), std::string::npos);
}

TEST(RoundToPixel, HalfAwayFromZeroSaturatingNanIsZero) {
  const std::pair<double, int32_t> table[] = {
      {0.5, 1},
      {-0.5, -1},
      {237.6, 238},
      {360.5, 361},
      {-1320.5, -1321},
      {2.4999, 2},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e12, std::numeric_limits<int32_t>::max()},
      {-1e12, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min()},
      {2147483647.4, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& [value, pixel] : table)
    EXPECT_EQ(round_to_pixel(value), pixel) << value;
}

struct PlacementCase {
  std::string_view name;
  std::optional<PhysicalPoint> pointer;
  std::vector<Monitor> monitors;
  std::optional<WindowPosition> expected;  // none: not moved
  bool pointer_asked;                      // with one monitor the bar goes there without asking
};

TEST_F(BarTest, PlacementTable) {
  const Monitor primary{0, 0, 1920, 1080, 1};
  const PlacementCase cases[] = {
      {"secondary monitor on the left",
       PhysicalPoint{-1000, 500},
       {primary, {-1920, 0, 1920, 1080, 1}},
       WindowPosition{-1320, 238},
       true},
      {"retina", PhysicalPoint{10, 10}, {{0, 0, 2880, 1800, 2}}, WindowPosition{720, 396}, false},
      {"half away from zero", PhysicalPoint{10, 10}, {{0, 0, 1441, 900, 1}}, WindowPosition{361, 198}, false},
      {"no pointer: primary",
       std::nullopt,
       {{100, 50, 1920, 1080, 1}, {-1920, 0, 1920, 1080, 1}},
       WindowPosition{700, 288},
       true},
      {"pointer on no monitor: primary",
       PhysicalPoint{99999, 99999},
       {primary, {-1920, 0, 1920, 1080, 1}},
       WindowPosition{600, 238},
       true},
      {"one monitor: there, wherever the pointer is",
       PhysicalPoint{99999, 99999},
       {primary},
       WindowPosition{600, 238},
       false},
      {"no monitor: no move", PhysicalPoint{10, 10}, {}, std::nullopt, true},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    platform.pointer = c.pointer;
    platform.monitors = c.monitors;
    platform.windows.at("bar").position = WindowPosition{7, 7};
    platform.calls.clear();
    platform.emitted.clear();
    platform.pointer_queries = 0;
    hide_bar_panel(app);
    position_and_show_bar(app);
    EXPECT_EQ(platform.pointer_queries > 0, c.pointer_asked);
    const WindowPosition at = *platform.windows.at("bar").position;
    const WindowPosition expected = c.expected.value_or(WindowPosition{7, 7});
    EXPECT_EQ(at.x, expected.x);
    EXPECT_EQ(at.y, expected.y);
    // Shown, announced and given the keyboard either way.
    EXPECT_EQ(emitted("shown").size(), 1u);
    EXPECT_EQ(emitted("shown")[0].payload, Json(nullptr));
    EXPECT_TRUE(platform.windows.at("bar").visible);
    EXPECT_TRUE(platform.windows.at("bar").focused);
  }
}

TEST_F(BarTest, ShowingAShownBarPlacesItAndAnnouncesItAgain) {
  platform.monitors = {{0, 0, 1920, 1080, 1}};
  show_bar(app);
  platform.monitors = {{0, 0, 2880, 1800, 2}};
  show_bar(app);
  EXPECT_EQ(emitted("shown").size(), 2u);
  EXPECT_EQ(platform.windows.at("bar").position->x, 720);
  EXPECT_TRUE(bar_is_visible(app));
}

TEST_F(BarTest, ShowAndHideFromAnotherThreadWaitForTheMainThread) {
  std::thread([this] { show_bar(app); }).join();
  EXPECT_FALSE(bar_is_visible(app));
  platform.drain();
  EXPECT_TRUE(bar_is_visible(app));
  std::thread([this] { hide_bar(app); }).join();
  EXPECT_TRUE(bar_is_visible(app));
  platform.drain();
  EXPECT_FALSE(bar_is_visible(app));
}

TEST_F(BarTest, HidingAHiddenBarDoesNothing) {
  platform.calls.clear();
  hide_bar(app);
  EXPECT_TRUE(calls().empty());
  show_bar(app);
  hide_bar(app);
  EXPECT_EQ(calls().back(), "hide_window bar");
  EXPECT_FALSE(bar_is_visible(app));
}

TEST(BarVisibility, NoWindowIsNotVisible) {
  FakePlatform platform(std::nullopt);
  App app(platform);
  EXPECT_FALSE(bar_is_visible(app));
  show_bar(app);  // no window, no panel: nothing happens
  hide_bar(app);
  EXPECT_TRUE(platform.emitted.empty());
}

TEST_F(BarTest, LosingTheKeyboardHidesTheBarFromTheEventLoop) {
  show_bar(app);
  platform.hooks.focus_lost = [this](std::string_view label) {
    if (label == "bar") on_bar_focus_lost(app);
  };
  platform.hooks.focus_lost("bar");
  // The hide arrives through a short-lived thread's post, never inside the delegate.
  while (helpers_running() > 0)
    std::this_thread::yield();
  EXPECT_TRUE(bar_is_visible(app));
  platform.drain();
  EXPECT_FALSE(bar_is_visible(app));

  platform.hooks.focus_lost("bar");  // already hidden: nothing happens
  while (helpers_running() > 0)
    std::this_thread::yield();
  platform.calls.clear();
  platform.drain();
  EXPECT_TRUE(calls().empty());
}

TEST(BarPanelEvents, TheSlotIsEmptyWhileItsHandlerRunsAndTheHandlerIsPutBack) {
  BarPanelEvents events;
  int outer = 0;
  int replacement = 0;
  events.set_handler(PanelMessage::window_did_resign_key, [&](const PanelEvent& event) {
    ++outer;
    EXPECT_EQ(event.label, "bar");
    EXPECT_FALSE(events.has_handler(PanelMessage::window_did_resign_key));
    events.receive(PanelMessage::window_did_resign_key, event);  // re-entrant: finds the slot empty
    events.set_handler(PanelMessage::window_did_resign_key, [&](const PanelEvent&) { ++replacement; });
  });
  events.receive(PanelMessage::window_did_resign_key, PanelEvent{"bar"});
  EXPECT_EQ(outer, 1);
  events.receive(PanelMessage::window_did_resign_key, PanelEvent{"bar"});
  EXPECT_EQ(outer, 2);  // the handler stored during the call was discarded
  EXPECT_EQ(replacement, 0);
  events.receive(PanelMessage::mouse_moved, PanelEvent{"bar"});  // an empty slot does nothing
  EXPECT_FALSE(events.has_handler(PanelMessage::mouse_moved));
}

TEST_F(BarTest, ResizeTable) {
  const std::pair<double, double> table[] = {
      {10, 72},
      {100.5, 100.5},
      {1000, 180},
      {-5, 72},
      {72, 72},
      {180, 180},
      {std::numeric_limits<double>::quiet_NaN(), 72},
      {std::numeric_limits<double>::infinity(), 72},
      {-std::numeric_limits<double>::infinity(), 72},
  };
  for (const auto& [requested, height] : table) {
    auto answer = bar_command("bar_resize").run(app, Json{{"height", requested}});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, Json(nullptr));
    EXPECT_EQ(platform.windows.at("bar").height, height) << requested;
    EXPECT_EQ(platform.windows.at("bar").width, 720);
  }
  auto rejected = bar_command("bar_resize").run(app, Json{{"height", "tall"}});
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(),
            "invalid args `height` for command `bar_resize`: invalid type: string \"tall\", expected f64");
}

TEST_F(BarTest, ShowAndHideCommandsAnswerNull) {
  EXPECT_EQ(*bar_command("bar_show").run(app, Json::object()), Json(nullptr));
  EXPECT_TRUE(bar_is_visible(app));
  EXPECT_EQ(*bar_command("bar_hide").run(app, Json::object()), Json(nullptr));
  EXPECT_FALSE(bar_is_visible(app));
}

TEST_F(BarTest, StateAnswersThePlatformAndTheUiWithEveryText) {
  {
    auto ui = app.state->ui.lock();
    ui->strings["retry"] = "Nochmal";
    ui->strings["placeholder"] = "   ";
    ui->theme = "light";
  }
  auto answer = bar_command("bar_state").run(app, Json::object());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->dump().substr(0, 22), R"({"platform":"linux","u)");
  const Json& ui = (*answer)["ui"];
  EXPECT_EQ(ui["strings"].size(), 18u);
  EXPECT_EQ(ui["strings"]["retry"], "Nochmal");
  EXPECT_EQ(ui["strings"]["placeholder"], "Quil anything on your mind…");
  EXPECT_EQ(ui["theme"], "light");
  EXPECT_EQ(*answer,
            (Json{{"platform", "linux"}, {"ui", ui_to_value(ui_with_all_texts(ui_snapshot(*app.state)))}}));
}

}  // namespace
}  // namespace quillo::testing
