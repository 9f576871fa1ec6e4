#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "bar/bar.h"
#include "state/state.h"
#include "support/test_app.h"
#include "tray/tray.h"
#include "tray/update_item.h"

namespace quillo {
namespace {

using testing::TestApp;

class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    t.load_state();
    ASSERT_TRUE(build_tray(*t.app).ok());
  }

  void set_waiting_notes(size_t count) {
    auto outbox = t.app->state->outbox.lock();
    outbox->records.resize(count);
  }
  void set_waiting_text(std::string text) {
    t.app->state->ui.lock()->strings["tray_waiting"] = std::move(text);
  }
  size_t calls_of(const std::string& call) {
    return std::count(t.fake.calls.begin(), t.fake.calls.end(), call);
  }

  TestApp t;
};

TEST_F(Tray, IsBuiltWithItsItemsMenuAndIcon) {
  ASSERT_TRUE(t.fake.tray.has_value());
  const TraySpec& spec = *t.fake.tray;
  EXPECT_EQ(spec.id, "quillo");
  EXPECT_EQ(spec.tooltip, "Quillo");
  EXPECT_EQ(spec.icon_width, 32);
  EXPECT_EQ(spec.icon_height, 32);
  EXPECT_EQ(spec.icon_rgba.size(), 32u * 32u * 4u);

  const std::vector<std::tuple<std::string, std::string, bool>> expected_items = {
      {"waiting", "0 saved quils waiting to sync", false},
      {"new_quil", "New quil", true},
      {"voice", "Quil by voice", true},
      {"screenshot", "Quil a screenshot", true},
      {"open", "Open Quillo", true},
      {"update", "Restart to update", true},
      {"quit", "Quit Quillo", true},
  };
  ASSERT_EQ(spec.items.size(), expected_items.size());
  for (size_t i = 0; i < spec.items.size(); ++i) {
    const auto& [id, text, enabled] = expected_items[i];
    EXPECT_EQ(spec.items[i].id, id);
    EXPECT_EQ(t.fake.item_text[id], text);
    EXPECT_EQ(spec.items[i].enabled, enabled);
  }
  EXPECT_EQ(t.fake.menu, (std::vector<std::string>{"new_quil", "voice", "screenshot", "open", "quit"}));
  ASSERT_TRUE(t.app->tray);
  EXPECT_FALSE(t.app->tray->waiting_shown);
}

TEST(TrayWithStoredTexts, StartsWithTheWebAppsLabels) {
  TestApp t;
  t.load_state();
  t.app->state->ui.lock()->strings = {{"tray_quit", "Beenden"}, {"tray_open", " "}};
  ASSERT_TRUE(build_tray(*t.app).ok());
  EXPECT_EQ(t.fake.item_text["quit"], "Beenden");
  EXPECT_EQ(t.fake.item_text["open"], "Open Quillo");
}

TEST_F(Tray, StatusLineFollowsTheOutbox) {
  set_waiting_notes(1);
  refresh_tray_status(*t.app);
  EXPECT_EQ(t.fake.menu.front(), "waiting");
  EXPECT_EQ(t.fake.item_text["waiting"], "1 saved quils waiting to sync");

  set_waiting_notes(12);
  refresh_tray_status(*t.app);
  EXPECT_EQ(t.fake.item_text["waiting"], "12 saved quils waiting to sync");
  EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "waiting"), 1);
  EXPECT_EQ(calls_of("insert_menu_item waiting 0"), 1u);

  set_waiting_notes(0);
  refresh_tray_status(*t.app);
  EXPECT_EQ(t.fake.menu, (std::vector<std::string>{"new_quil", "voice", "screenshot", "open", "quit"}));
  EXPECT_EQ(t.fake.item_text["waiting"], "0 saved quils waiting to sync");
  EXPECT_FALSE(t.app->tray->waiting_shown);

  refresh_tray_status(*t.app);
  EXPECT_EQ(calls_of("remove_menu_item waiting"), 1u);
}

TEST_F(Tray, StatusLineUsesTheWebAppsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"{{count}} von {{count}}", "2 von 2"},  {"Notes are waiting", "Notes are waiting"},
      {"  ", "2 saved quils waiting to sync"}, {"{{count}}{{count}}{{count}}", "222"},
      {"{{ count }}", "{{ count }}"},
  };
  set_waiting_notes(2);
  for (const auto& [override_text, shown] : cases) {
    SCOPED_TRACE(override_text);
    set_waiting_text(override_text);
    refresh_tray_status(*t.app);
    EXPECT_EQ(t.fake.item_text["waiting"], shown);
  }
}

TEST_F(Tray, FailedMenuChangesAreRetriedAtTheNextRefresh) {
  set_waiting_notes(1);
  t.fake.menu_operations_fail = true;
  refresh_tray_status(*t.app);
  EXPECT_FALSE(t.app->tray->waiting_shown);
  t.fake.menu_operations_fail = false;
  refresh_tray_status(*t.app);
  EXPECT_TRUE(t.app->tray->waiting_shown);
  EXPECT_EQ(t.fake.menu.front(), "waiting");

  set_waiting_notes(0);
  t.fake.menu_operations_fail = true;
  refresh_tray_status(*t.app);
  EXPECT_TRUE(t.app->tray->waiting_shown);
  t.fake.menu_operations_fail = false;
  refresh_tray_status(*t.app);
  EXPECT_FALSE(t.app->tray->waiting_shown);
  EXPECT_NE(t.fake.menu.front(), "waiting");
}

TEST_F(Tray, RefreshFromAnotherThreadRunsOnTheMainThreadAndInsertsOnce) {
  set_waiting_notes(3);
  std::atomic<bool> done = false;
  std::thread worker([&] {
    refresh_tray_status(*t.app);
    done = true;
  });
  while (t.fake.posted_work() == 0 && !done)
    std::this_thread::yield();
  EXPECT_FALSE(done) << "the worker waits for the main thread";
  EXPECT_EQ(t.fake.item_text["waiting"], "0 saved quils waiting to sync");

  refresh_tray_status(*t.app);  // the main thread's own refresh meanwhile
  t.fake.drain();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(std::count(t.fake.menu.begin(), t.fake.menu.end(), "waiting"), 1);
  EXPECT_EQ(calls_of("insert_menu_item waiting 0"), 1u);
  EXPECT_EQ(t.fake.item_text["waiting"], "3 saved quils waiting to sync");
}

TEST_F(Tray, TheUpdateItemStandsAboveQuitOnlyWhileAnUpdateWaits) {
  const std::vector<std::string> without{"new_quil", "voice", "screenshot", "open", "quit"};
  const std::vector<std::string> with{"new_quil", "voice", "screenshot", "open", "update", "quit"};
  bool waits = false;
  const auto update_waits = [&waits] { return waits; };
  offer_update_item(*t.app, update_waits);
  EXPECT_EQ(t.fake.menu, without);
  waits = true;
  offer_update_item(*t.app, update_waits);
  offer_update_item(*t.app, update_waits);
  EXPECT_EQ(t.fake.menu, with);
  withdraw_update_item(*t.app, update_waits);
  EXPECT_EQ(t.fake.menu, with) << "still waiting: it stays";

  waits = false;
  t.fake.menu_operations_fail = true;
  withdraw_update_item(*t.app, update_waits);
  EXPECT_TRUE(t.app->tray->update_shown);
  t.fake.menu_operations_fail = false;
  withdraw_update_item(*t.app, update_waits);
  EXPECT_EQ(t.fake.menu, without);
  EXPECT_FALSE(t.app->tray->update_shown);
  withdraw_update_item(*t.app, update_waits);
  EXPECT_EQ(calls_of("remove_menu_item update"), 2u);

  waits = true;
  offer_update_item(*t.app, update_waits);
  EXPECT_EQ(t.fake.menu, with);
}

TEST_F(Tray, TheUpdateItemIsOfferedFromAnotherThreadOnTheMainThread) {
  std::atomic<bool> done = false;
  std::atomic<bool> asked_on_main_thread = false;
  std::thread worker([&] {
    offer_update_item(*t.app, [&] {
      asked_on_main_thread = t.app->platform.is_main_thread();
      return true;
    });
    done = true;
  });
  while (t.fake.posted_work() == 0 && !done)
    std::this_thread::yield();
  EXPECT_FALSE(done) << "the worker waits for the main thread";
  // The main thread may take the item out meanwhile without waiting for the worker.
  withdraw_update_item(*t.app, [] { return false; });
  t.fake.drain();
  worker.join();
  EXPECT_TRUE(asked_on_main_thread);
  EXPECT_EQ(std::vector<std::string>(t.fake.menu.end() - 2, t.fake.menu.end()),
            (std::vector<std::string>{"update", "quit"}));
}

TEST_F(Tray, RelabelSetsTheSixItems) {
  Ui ui;
  ui.strings = {{"tray_new", "N"},    {"tray_voice", "V"}, {"tray_screenshot", "S"}, {"tray_open", "O"},
                {"tray_update", "U"}, {"tray_quit", "Q"},  {"tray_waiting", "W"}};
  relabel_tray(*t.app, ui);
  EXPECT_EQ(t.fake.item_text["new_quil"], "N");
  EXPECT_EQ(t.fake.item_text["voice"], "V");
  EXPECT_EQ(t.fake.item_text["screenshot"], "S");
  EXPECT_EQ(t.fake.item_text["open"], "O");
  EXPECT_EQ(t.fake.item_text["update"], "U");
  EXPECT_EQ(t.fake.item_text["quit"], "Q");
  EXPECT_EQ(t.fake.item_text["waiting"], "0 saved quils waiting to sync") << "only the refresh sets the line";
}

TEST(TrayNotBuilt, RefreshAndRelabelDoNothing) {
  TestApp t;
  t.load_state();
  t.app->state->outbox.lock()->records.resize(1);
  refresh_tray_status(*t.app);
  relabel_tray(*t.app, Ui{});
  EXPECT_TRUE(t.fake.calls.empty());
  EXPECT_TRUE(t.fake.item_text.empty());
}

TEST(TrayMenu, ItemsActOnTheApplication) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  t.fake.hide_window("main");
  t.fake.click_tray_item("open");
  EXPECT_TRUE(t.fake.windows["main"].visible);
  EXPECT_TRUE(t.fake.windows["main"].focused);

  t.fake.click_tray_item("new_quil");
  EXPECT_TRUE(bar_is_visible(*t.app));

  EXPECT_FALSE(t.fake.exit_code.has_value());
  t.fake.click_tray_item("quit");
  EXPECT_EQ(t.fake.exit_code, 0);
}

TEST(TrayMenu, OtherIdsDoNothing) {
  TestApp t;
  ASSERT_EQ(t.run_setup(), 0);
  const std::vector<std::string> calls_before = t.fake.calls;
  for (const char* id : {"waiting", "Open", "quit ", "bogus", ""})
    t.fake.click_tray_item(id);
  EXPECT_EQ(t.fake.calls, calls_before);
  EXPECT_FALSE(t.fake.exit_code.has_value());
}

}  // namespace
}  // namespace quillo
