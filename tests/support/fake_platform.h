#pragma once
// An in-memory platform for tests: records every call, lets a test drive the application as the desktop
// would (invoke a command as a given window and page, click a tray item, load a page, lose focus), and owns
// a manual clock so tests advance time instead of sleeping.
//
// The test's thread is the main thread. Work posted from other threads waits in a queue until drain().

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_installer.h"
#include "support/fake_notification_center.h"
#include "support/fake_screen_capture.h"

namespace quillo::testing {

struct FakeWindow {
  WindowSpec spec;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  std::optional<WindowPosition> position;
  double width = 0;
  double height = 0;
  std::string url;  // what the window's page shows
  std::optional<std::string> theme;
  bool ignore_mouse = false;
};

struct EmittedEvent {
  std::string event;
  Json payload;
};

struct EvaluatedScript {
  std::string window;
  std::string script;
  size_t calls_before = 0;  // how many platform calls were recorded before it
};

class FakePlatform : public Platform {
 public:
  // Uses `data_dir` as the application data directory (none: it cannot be resolved).
  explicit FakePlatform(std::optional<std::filesystem::path> data_dir);
  ~FakePlatform() override;

  // --- Driving the application ---
  // Invokes a command as a page at `url` in window `window`, through the same permission check and
  // dispatcher the desktop uses. Answers what the page's promise would settle with.
  IpcAnswer invoke_as(std::string_view window, std::string_view url, std::string_view command,
                      Json args = Json::object());
  void click_tray_item(std::string_view id);
  // Reports a page load of window `label` (the page-load hook); `started` also changes the window's url.
  void report_page_load(std::string_view label, std::string_view url, PageLoad phase);
  bool request_close(std::string_view label);  // true when the application prevented it
  void lose_focus(std::string_view label);
  void second_launch();
  // Presses and releases the accelerator (text the facility parses) the way the desktop would: only a
  // registered one reaches the application. True when it did.
  bool press_shortcut(std::string_view accelerator);
  // Runs the work other threads posted to the main thread, until none is left.
  void drain();
  // Number of work items other threads posted that wait for drain().
  size_t posted_work() const;
  // Moves both clocks forward and wakes sleepers whose time has come.
  void advance(std::chrono::milliseconds step);
  // Number of threads currently inside sleep_for.
  size_t sleepers() const;
  // Number of threads inside sleep_for whose time has not come yet (woken ones may still be counted by
  // sleepers() until they run).
  size_t sleepers_not_due() const;
  // Sets the wall clock (sub-millisecond precision; the monotonic clock is left alone).
  void set_wall_clock(WallTime time);
  // Lets the pages held by pages_draw_at_once draw: runs the `drawn` of the newest show of every panel
  // shown since, on the test's thread.
  void draw_pages();

  // --- What the application did (read after drain()) ---
  mutable std::mutex mutex;  // guards everything below against worker threads
  PlatformHooks hooks;
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<std::string> calls;  // "show_window main", "move_window bar 10 20", ...
  std::vector<EvaluatedScript> scripts;
  std::vector<EmittedEvent> emitted;
  std::map<std::string, std::set<std::string>, std::less<>> listeners;  // window -> events it listens for
  std::vector<std::pair<std::string, EmittedEvent>> delivered;          // window, event: what reached a page
  std::map<std::pair<std::string, std::string>, Json> held;             // window, event -> payload
  std::vector<std::string> opened_urls;
  std::optional<TraySpec> tray;
  std::vector<std::string> menu;  // ids shown, top to bottom
  std::map<std::string, std::string, std::less<>> item_text;
  std::optional<int> exit_code;
  FakeGlobalShortcuts shortcuts;

  // --- Knobs ---
  std::optional<PhysicalPoint> pointer;
  mutable size_t pointer_queries = 0;
  std::vector<Monitor> monitors;  // the first one is primary
  bool open_url_succeeds = true;
  bool autostart = false;
  bool autostart_query_fails = false;
  bool autostart_change_fails = false;
  std::set<std::string, std::less<>> failing_window_builds;  // labels whose create_window fails
  bool tray_creation_fails = false;
  // false: a panel's page draws only at draw_pages(), and show_panel_inactive's `drawn` waits for it.
  bool pages_draw_at_once = true;
  bool menu_operations_fail = false;
  std::shared_ptr<FakeNotificationCenter> notifications;  // none: the desktop has no notification center
  bool notification_settings_open = true;
  size_t notification_settings_calls = 0;
  FakeScreenCapture capture;
  FakeImageTool images;
  FakeInstaller fake_installer;

  // --- Platform ---
  int run(PlatformHooks hooks) override;
  void exit(int code) override;
  void run_on_main_thread(std::function<void()> work) override;
  bool is_main_thread() const override;
  MonotonicTime monotonic_now() const override;
  WallTime wall_now() const override;
  void sleep_for(std::chrono::milliseconds duration) override;
  std::optional<std::filesystem::path> app_data_dir() const override;
  Result<void> create_window(const WindowSpec& spec) override;
  bool window_exists(std::string_view label) const override;
  bool is_window_visible(std::string_view label) const override;
  bool show_window(std::string_view label) override;
  bool hide_window(std::string_view label) override;
  bool unminimize_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;
  bool show_and_focus_panel(std::string_view label) override;
  bool show_panel_inactive(std::string_view label, std::function<void()> drawn) override;
  bool set_inner_size(std::string_view label, double width, double height) override;
  bool move_window(std::string_view label, WindowPosition top_left) override;
  std::optional<WindowPosition> outer_position(std::string_view label) const override;
  bool set_theme(std::string_view label, std::optional<std::string> theme) override;
  bool set_ignore_mouse(std::string_view label, bool ignore) override;
  bool load_url(std::string_view label, std::string_view url) override;
  bool eval_script(std::string_view label, std::string script) override;
  bool emit(std::string_view event, const Json& payload) override;
  bool emit_when_listening(std::string_view label, std::string_view event, const Json& payload) override;
  std::optional<PhysicalPoint> pointer_position() const override;
  std::optional<Monitor> monitor_at(PhysicalPoint point) const override;
  std::optional<Monitor> primary_monitor() const override;
  size_t monitor_count() const override;
  Result<void> create_tray(const TraySpec& spec) override;
  bool set_menu_item_text(std::string_view item_id, std::string_view text) override;
  bool insert_menu_item(std::string_view item_id, size_t position) override;
  bool remove_menu_item(std::string_view item_id) override;
  bool open_url(std::string_view url) override;
  Result<bool> autostart_enabled() const override;
  Result<void> set_autostart(bool enabled) override;
  std::shared_ptr<NotificationCenter> notification_center() override;
  bool open_notification_settings() override;
  GlobalShortcuts& global_shortcuts() override;
  ScreenCapture& screen_capture() override { return capture; }
  ImageTool& image_tool() override { return images; }
  Installer& installer() override { return fake_installer; }

 private:
  void record(std::string call);
  FakeWindow* find(std::string_view label);
  const FakeWindow* find(std::string_view label) const;

  std::optional<std::filesystem::path> data_dir_;
  std::thread::id main_thread_;
  std::deque<std::function<void()>> posted_;
  std::map<std::string, std::function<void()>, std::less<>> undrawn_;  // per window: the newest show only
  std::condition_variable clock_moved_;
  MonotonicTime monotonic_{std::chrono::hours(1)};
  WallTime wall_{std::chrono::milliseconds(1'760'000'000'000)};
  size_t sleepers_ = 0;
  std::multiset<MonotonicTime> sleep_deadlines_;
};

}  // namespace quillo::testing
