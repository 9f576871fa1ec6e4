#include <gtest/gtest.h>

#include "outbox_test_fixture.h"
#include "panel/panel.h"
#include "panel/placement.h"

namespace quillo::testing {
namespace {

using namespace std::chrono_literals;

WallTime at_microsecond(uint32_t microsecond) {
  return WallTime(std::chrono::seconds(1'760'000'000) + std::chrono::microseconds(microsecond));
}

TEST(PhrasePicker, Table) {
  struct Case {
    size_t count;
    uint32_t microsecond;
    size_t last;
    size_t index;
  };
  const Case cases[] = {
      {20, 123456, kNoPhraseYet, 16},
      {20, 123456, 16, 17},
      {20, 999999, 19, 0},
      {20, 999999, 0, 19},
      {1, 123457, 0, 0},
      {1, 0, kNoPhraseYet, 0},
      {2, 4, 0, 1},
      {2, 5, 1, 0},
      {2, 4, 1, 0},
      {30, 0, kNoPhraseYet, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick_phrase_index(c.count, c.microsecond, c.last), c.index)
        << c.count << " " << c.microsecond << " " << c.last;
}

class ToastTest : public CaptureTest {
 protected:
  void sign_in(std::vector<std::string> phrases = {}) {
    auto ui = app.state->ui.lock();
    ui->signed_in = true;
    ui->phrases = std::move(phrases);
  }
  std::string shown_text() { return emitted("toast").back().payload["text"]; }
  WindowPosition toast_position() { return *platform.windows.at("toast").position; }
};

TEST_F(ToastTest, TheWindowIsAHiddenClickThroughOverlay) {
  const FakeWindow& window = platform.windows.at("toast");
  EXPECT_EQ(window.spec.kind, WindowKind::overlay);
  EXPECT_EQ(window.spec.page, "/toast.html");
  EXPECT_EQ(window.spec.width, 720);
  EXPECT_EQ(window.spec.height, 72);
  EXPECT_FALSE(window.spec.decorations);
  EXPECT_TRUE(window.spec.transparent);
  EXPECT_FALSE(window.spec.resizable);
  EXPECT_FALSE(window.spec.visible);
  EXPECT_TRUE(window.spec.always_on_top);
  EXPECT_FALSE(window.spec.shadow);
  EXPECT_FALSE(window.spec.focusable);
  EXPECT_TRUE(window.ignore_mouse);
  EXPECT_FALSE(window.theme);  // no theme: the page takes it from each toast

  const auto panel = find_panel(app, "toast");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->panel_class().name, "ToastPanel");
  EXPECT_FALSE(panel->can_become_key_window());
  EXPECT_TRUE(panel->is_floating_panel());
  EXPECT_EQ(panel->level(), 4);
  EXPECT_EQ(panel->style_mask() & 0x80, 0x80u);
  EXPECT_EQ(panel->collection_behavior(), 0x101u);
  EXPECT_TRUE(panel->ignores_mouse_events());
  EXPECT_FALSE(panel->delegate());
}

TEST(ToastCreation, AFailedWindowBuildGivesThePlatformsCause) {
  FakePlatform platform(std::nullopt);
  App app(platform);
  platform.failing_window_builds.insert("toast");
  const auto created = create_toast(app);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "window toast could not be built");
}

TEST_F(ToastTest, SignedInAndReadyShowsAPhrasePickedByTheMicrosecond) {
  set_page_ready(true);
  sign_in();
  platform.set_wall_clock(at_microsecond(123456));
  show_toast(app, {});
  EXPECT_EQ(shown_text(), "Got it. Don't mention it.");
  EXPECT_EQ(last_phrase_index.load(), 16u);
  show_toast(app, {});
  EXPECT_EQ(shown_text(), "Added to the pile. A tidy pile.");
  last_phrase_index = 19;
  platform.set_wall_clock(at_microsecond(999999));
  show_toast(app, {});
  EXPECT_EQ(shown_text(), "Got it, boss.");
}

TEST_F(ToastTest, OtherwiseTheSavedTextAndThePhraseIndexIsKept) {
  last_phrase_index = 5;
  sign_in();
  show_toast(app, {});  // page not ready
  EXPECT_EQ(shown_text(), "Saved. I'll send it when you're back online.");
  set_page_ready(true);
  {
    auto ui = app.state->ui.lock();
    ui->signed_in = false;
    ui->strings["toast_saved"] = "Gespeichert.";
  }
  show_toast(app, {});
  EXPECT_EQ(shown_text(), "Gespeichert.");
  EXPECT_EQ(last_phrase_index.load(), 5u);
}

TEST_F(ToastTest, TheWebAppsPhrasesReplaceTheBuiltInOnes) {
  set_page_ready(true);
  sign_in({"Only one"});
  for (uint32_t us : {0u, 1u, 777u}) {
    platform.set_wall_clock(at_microsecond(us));
    show_toast(app, {});
    EXPECT_EQ(shown_text(), "Only one");
  }
  sign_in({"Ping", "Pong"});
  std::vector<std::string> shown;
  for (uint32_t us : {0u, 2u, 4u, 3u, 8u, 8u}) {
    platform.set_wall_clock(at_microsecond(us));
    show_toast(app, {});
    shown.push_back(shown_text());
  }
  for (size_t i = 1; i < shown.size(); ++i)
    EXPECT_NE(shown[i], shown[i - 1]) << i;
}

TEST_F(ToastTest, PayloadFields) {
  {
    auto ui = app.state->ui.lock();
    ui->rtl = true;
  }
  show_toast(app, ToastPlacement{ToastPlacement::Tag::standard});
  show_toast(app, ToastPlacement{ToastPlacement::Tag::point, 10, 10});
  {
    auto ui = app.state->ui.lock();
    ui->theme = "dark";
  }
  show_toast(app, ToastPlacement{ToastPlacement::Tag::morph});
  const auto toasts = emitted("toast");
  ASSERT_EQ(toasts.size(), 3u);
  EXPECT_EQ(
      toasts[0].payload.dump(),
      R"({"morph":false,"rtl":true,"text":"Saved. I'll send it when you're back online.","theme":null})");
  EXPECT_EQ(toasts[1].payload["morph"], false);
  EXPECT_EQ(toasts[2].payload["morph"], true);
  EXPECT_EQ(toasts[2].payload["theme"], "dark");
  EXPECT_TRUE(platform.windows.at("toast").visible);
  EXPECT_FALSE(platform.windows.at("toast").focused);  // never takes the keyboard
}

TEST_F(ToastTest, PointPlacementCentresTheToastOnThePoint) {
  platform.monitors = {{0, 0, 2880, 1800, 2}};
  show_toast(app, ToastPlacement{ToastPlacement::Tag::point, 1000, 500});
  EXPECT_EQ(toast_position().x, 280);
  EXPECT_EQ(toast_position().y, 428);
  // A point on no monitor takes the primary monitor's scale.
  show_toast(app, ToastPlacement{ToastPlacement::Tag::point, -5000, -5000});
  EXPECT_EQ(toast_position().x, -5720);
  EXPECT_EQ(toast_position().y, -5072);
  platform.monitors.clear();
  platform.windows.at("toast").position = WindowPosition{1, 2};
  show_toast(app, ToastPlacement{ToastPlacement::Tag::point, 1000, 500});
  EXPECT_EQ(toast_position().x, 1);  // no monitor: not moved, still shown
  EXPECT_EQ(emitted("toast").size(), 3u);
}

TEST_F(ToastTest, MorphPlacementTakesTheBarsCorner) {
  platform.pointer = PhysicalPoint{-1000, 500};
  platform.monitors = {{0, 0, 1920, 1080, 1}, {-1920, 0, 1920, 1080, 1}};
  show_bar(app);
  (void)bar_commands();
  platform.set_inner_size("bar", 720, 180);  // the bar has grown
  show_toast(app, ToastPlacement{ToastPlacement::Tag::morph});
  EXPECT_EQ(toast_position().x, -1320);
  EXPECT_EQ(toast_position().y, 238);
  // Without a readable bar position the toast goes to the standard spot.
  platform.windows.at("bar").position.reset();
  platform.pointer = PhysicalPoint{10, 10};
  show_toast(app, ToastPlacement{ToastPlacement::Tag::morph});
  EXPECT_EQ(toast_position().x, 600);
  EXPECT_EQ(toast_position().y, 238);
}

TEST_F(ToastTest, StandardPlacementIsTheBarsSpot) {
  platform.pointer = PhysicalPoint{3000, 100};
  platform.monitors = {{0, 0, 1920, 1080, 1}, {1920, 0, 2880, 1800, 2}};
  show_toast(app, ToastPlacement{ToastPlacement::Tag::standard});
  const WindowPosition toast = toast_position();
  show_bar(app);
  EXPECT_EQ(toast.x, platform.windows.at("bar").position->x);
  EXPECT_EQ(toast.y, platform.windows.at("bar").position->y);
  EXPECT_EQ(toast.x, 2640);
}

TEST_F(ToastTest, OnlyTheNewestToastsTimerFadesAndHidesIt) {
  show_toast(app, {});
  settle();
  advance(1000ms);
  show_toast(app, {});
  settle();
  advance(500ms);  // 1.5 s after the first: its timer does nothing
  EXPECT_TRUE(emitted("toast_out").empty());
  advance(999ms);
  EXPECT_TRUE(emitted("toast_out").empty());
  advance(1ms);  // 1.5 s after the second
  ASSERT_EQ(emitted("toast_out").size(), 1u);
  EXPECT_EQ(emitted("toast_out")[0].payload, Json(nullptr));
  EXPECT_TRUE(platform.windows.at("toast").visible);
  advance(199ms);
  EXPECT_TRUE(platform.windows.at("toast").visible);
  advance(1ms);  // 0.2 s later
  EXPECT_FALSE(platform.windows.at("toast").visible);
  EXPECT_EQ(helpers_running(), 0);
  EXPECT_EQ(emitted("toast_out").size(), 1u);
}

TEST_F(ToastTest, ANewToastDuringTheFadeCancelsTheHide) {
  show_toast(app, {});
  settle();
  advance(1500ms);
  ASSERT_EQ(emitted("toast_out").size(), 1u);
  show_toast(app, {});
  settle();
  advance(200ms);
  EXPECT_TRUE(platform.windows.at("toast").visible);
  advance(1300ms);
  EXPECT_EQ(emitted("toast_out").size(), 2u);
  advance(200ms);
  EXPECT_FALSE(platform.windows.at("toast").visible);
}

TEST_F(ToastTest, ItsTimeCountsFromWhenItsPageHasDrawnIt) {
  platform.pages_draw_at_once = false;
  show_toast(app, {});
  settle();
  advance(3000ms);  // a slow page: the toast is up, but nothing of it shows yet
  EXPECT_TRUE(emitted("toast_out").empty());
  EXPECT_TRUE(platform.windows.at("toast").visible);
  platform.draw_pages();
  settle();
  advance(1499ms);
  EXPECT_TRUE(emitted("toast_out").empty());
  advance(1ms);
  EXPECT_EQ(emitted("toast_out").size(), 1u);
  advance(200ms);
  EXPECT_FALSE(platform.windows.at("toast").visible);
}

TEST_F(ToastTest, ANewerToastWhileThePageHasNotDrawnTakesOver) {
  platform.pages_draw_at_once = false;
  show_toast(app, {});
  settle();
  advance(1000ms);
  show_toast(app, {});
  settle();
  platform.draw_pages();  // the page draws the newer toast
  settle();
  advance(1500ms);
  EXPECT_EQ(emitted("toast_out").size(), 1u);
  advance(200ms);
  EXPECT_FALSE(platform.windows.at("toast").visible);
  EXPECT_EQ(helpers_running(), 0);
}

TEST_F(ToastTest, WithoutTheWindowTheGenerationStillMovesAndNothingIsEmitted) {
  platform.windows.erase("toast");
  const uint64_t before = toast_generation.load();
  show_toast(app, {});
  EXPECT_EQ(toast_generation.load(), before + 1);
  finish_helper_threads();
  EXPECT_TRUE(emitted("toast").empty());
  EXPECT_TRUE(emitted("toast_out").empty());
}

}  // namespace
}  // namespace quillo::testing
