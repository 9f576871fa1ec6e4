/*
 * Tests the app's setup and its window, tray and navigation event handling against a fake platform
 * that records each call as a string. TestApp::run_setup returns the process status: 0 on success
 * and 101 when setup_app_objects fails. After setup, the tests read the recorded calls, the fake
 * windows and the app's state. They also drive close, reopen, tray and navigation events through
 * the fake's hooks.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "bar/bar.h"
#include "main/app_entry.h"
#include "main/setup.h"
#include "state/state.h"
#include "support/test_app.h"
#include "toast/toast.h"

namespace quillo {
namespace {

using testing::TestApp;

// Returns the index of the first matching call. A missing call records a failure and yields
// calls.size().
size_t position_of(const std::vector<std::string>& calls, const std::string& call) {
  const auto it = std::find(calls.begin(), calls.end(), call);
  EXPECT_NE(it, calls.end()) << call;
  return static_cast<size_t>(it - calls.begin());
}

TEST(Setup, BuildsEverythingInOrder) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  const auto& calls = t.fake.calls;
  const std::vector<std::string> in_order = {
      "create_window main", "unminimize_window main", "show_window main",   "focus_window main",
      "create_window bar",  "create_window toast",    "create_tray quillo",
  };
  // Comparing each neighbouring pair checks the order of every listed call, while other calls may
  // come in between.
  for (size_t i = 1; i < in_order.size(); ++i)
    EXPECT_LT(position_of(calls, in_order[i - 1]), position_of(calls, in_order[i]));
  ASSERT_TRUE(t.app->state);
  ASSERT_TRUE(t.app->tray);
  EXPECT_FALSE(t.app->state->page_ready.load());
}

TEST(Setup, BuildsWindowMainAsSpecified) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  const testing::FakeWindow& main = t.fake.windows.at("main");
  EXPECT_EQ(main.spec.page, "/index.html");
  EXPECT_EQ(main.spec.title, "Quillo");
  EXPECT_EQ(main.spec.kind, WindowKind::normal);
  EXPECT_EQ(main.spec.width, 1280);
  EXPECT_EQ(main.spec.height, 820);
  EXPECT_EQ(main.spec.min_width, 420);
  EXPECT_EQ(main.spec.min_height, 600);
  EXPECT_TRUE(main.spec.remember_geometry);
  EXPECT_TRUE(main.spec.decorations);
  EXPECT_TRUE(main.spec.resizable);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focused);
  // Only main remembers its geometry; the two panels do not.
  EXPECT_FALSE(t.fake.windows.at("bar").spec.remember_geometry);
  EXPECT_FALSE(t.fake.windows.at("toast").spec.remember_geometry);
}

TEST(Setup, LoadsTheStoredUiFirst) {
  TestApp t;
  { std::ofstream(t.data_path("ui.json")) << R"({"strings":{"tray_quit":"Beenden"}})"; }
  ASSERT_EQ(t.run_setup(), 0);
  EXPECT_EQ(t.fake.item_text["quit"], "Beenden");
}

TEST(Setup, FailuresEndSetupWithTheStepsMessage) {
  struct Case {
    const char* failing;
    const char* message;
    const char* last_call;
  };
  // A failure building bar or toast is prefixed with that panel's step name, while main's message
  // has no prefix.
  const Case cases[] = {
      {"main", "window main could not be built", "create_window main"},
      {"bar", "capture bar panel: window bar could not be built", "create_window bar"},
      {"toast", "confirmation panel: window toast could not be built", "create_window toast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    TestApp t;
    t.fake.failing_window_builds.insert(c.failing);
    const auto done = setup_app_objects(*t.app);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), c.message);
    // The failing create_window is the last recorded call, so no later window and no tray is
    // built.
    EXPECT_EQ(t.fake.calls.back(), c.last_call) << "no later step runs";
    EXPECT_FALSE(t.app->tray);
  }
}

TEST(Setup, TrayFailureEndsSetup) {
  TestApp t;
  t.fake.tray_creation_fails = true;
  const auto done = setup_app_objects(*t.app);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "tray could not be created");
  EXPECT_FALSE(t.app->tray);
}

TEST(Setup, AFailedSetupEndsTheProcessWithStatus101) {
  TestApp t;
  t.fake.failing_window_builds.insert("main");
  // Both the test runner's setup and the real entry point end with 101.
  EXPECT_EQ(t.run_setup(), 101);
  EXPECT_EQ(app_entry(t.fake), 101);
}

TEST(RunEvents, ClosingMainHidesIt) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  // request_close returns true when the close is prevented, so main is only hidden and still
  // exists. A label that differs only in case matches no window and makes no call.
  EXPECT_TRUE(t.fake.request_close("main"));
  EXPECT_FALSE(t.fake.windows.at("main").visible);
  EXPECT_EQ(t.fake.windows.count("main"), 1u);
  t.fake.calls.clear();
  EXPECT_FALSE(t.fake.request_close("Main"));
  EXPECT_TRUE(t.fake.calls.empty());
}

TEST(RunEvents, AClosedPanelIsOnlyHiddenAndShowsAgain) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  show_bar(*t.app);
  // The toast's page does not draw here, so no timer of it outlives the test.
  t.fake.pages_draw_at_once = false;
  // Using one above the current toast_generation makes this the newest toast.
  place_and_show_toast(*t.app, ToastPlacement{}, Json{{"text", "Saved."}}, toast_generation.load() + 1);
  for (const char* label : {"bar", "toast"}) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(t.fake.windows.at(label).visible);
    EXPECT_TRUE(t.fake.request_close(label)) << "the close is prevented";
    EXPECT_EQ(t.fake.windows.count(label), 1u);
    EXPECT_FALSE(t.fake.windows.at(label).visible);
  }
  // After being closed, the bar is shown and focused again by the tray's new_quil item.
  t.fake.click_tray_item("new_quil");
  EXPECT_TRUE(t.fake.windows.at("bar").visible);
  EXPECT_TRUE(t.fake.windows.at("bar").focused);
}

TEST(RunEvents, SecondLaunchAndReopenBringMainForward) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  // Both a second launch and a reopen must bring back a main window that was hidden and minimized.
  for (const auto& trigger : {std::function<void()>([&] { t.fake.second_launch(); }),
                              std::function<void()>([&] { t.fake.hooks.reopen(); })}) {
    t.fake.request_close("main");
    t.fake.windows.at("main").minimized = true;
    trigger();
    const testing::FakeWindow& main = t.fake.windows.at("main");
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.focused);
    EXPECT_FALSE(main.minimized);
  }
}

TEST(RunEvents, PanelsMayOnlyShowLocalPages) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  for (const char* label : {"bar", "toast"}) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(t.fake.hooks.navigation_allowed(label, "quillo://localhost/bar.html"));
    EXPECT_FALSE(t.fake.hooks.navigation_allowed(label, "https://example.com/"));
    EXPECT_FALSE(t.fake.hooks.navigation_allowed(label, "data:text/html,x"));
    t.fake.hooks.new_window_requested(label, "https://example.com/");
    t.fake.report_page_load(label, "https://example.com/", PageLoad::started);
  }
  EXPECT_TRUE(t.fake.opened_urls.empty());
  EXPECT_TRUE(t.fake.hooks.navigation_allowed("main", "data:text/html,x"));
}

}  // namespace
}  // namespace quillo
