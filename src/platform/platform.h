#pragma once
// Everything the application needs from the desktop: windows and their pages, the page bridge, the tray,
// monitors, the URL opener, launch at login, the data directory, threads and clocks.
//
// Two implementations: platform/gtk (GTK 3 + WebKitGTK + X11) and tests/support/fake_platform (in memory).
//
// Threading contract, unless a method says otherwise:
//  - Every method may be called from any thread.
//  - Actions on windows, pages, the tray and the menu are carried out on the main thread, in call order.
//  Called
//    on the main thread they run at once; called elsewhere they are queued, except menu operations, which
//    block the caller until the main thread has carried them out.
//  - Queries answer the state as the main thread sees it.
//  - A bool result is "the request was carried out" (or, off the main thread, "it was queued"); callers that
//    the application lets ignore failures do so.
// Callbacks into the application (PlatformHooks) always run on the main thread, one at a time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/global_shortcuts.h"
#include "platform/installer.h"
#include "platform/notification_center.h"
#include "support/result.h"

namespace quillo {

class ScreenCapture;
class ImageTool;

using Json = nlohmann::json;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Physical pixels, in the coordinates in which the desktop reports the pointer.
struct PhysicalPoint {
  double x = 0;
  double y = 0;
};

struct WindowPosition {
  int x = 0;
  int y = 0;
};

struct Monitor {
  int x = 0;  // physical position and size
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
};

// How a window behaves towards focus and the window manager.
enum class WindowKind {
  normal,  // an ordinary application window (`main`)
  panel,   // floating, undecorated, keep-above, skip taskbar/pager, may take the keyboard (`bar`)
  overlay  // floating, never focusable, click-through (override-redirect) (`toast`)
};

struct WindowSpec {
  std::string label;
  std::string page;  // path of an embedded page, e.g. "/index.html"
  std::string title;
  WindowKind kind = WindowKind::normal;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool visible = true;
  bool always_on_top = false;
  bool shadow = true;
  bool focusable = true;
  bool remember_geometry = false;  // saved to ".window-state.json" in the data directory
};

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<uint8_t> icon_rgba;  // empty: no image
  int icon_width = 0;
  int icon_height = 0;
  std::vector<MenuItemSpec> items;      // every item the menu may ever show
  std::vector<std::string> menu_order;  // ids shown at the start, top to bottom
};

// insert_menu_item's position after the last item shown.
inline constexpr size_t kMenuEnd = SIZE_MAX;

enum class PageLoad { started, finished };

// One command invoked by a page through the page bridge.
struct IpcCall {
  std::string command;
  Json args = Json::object();
  std::string window;  // label of the calling window
  std::string url;     // URL of the calling (top-level) page
};

// The answer to a call: a JSON value, or a rejection text.
using IpcAnswer = Result<Json>;
// Given exactly one answer. May be called from any thread.
using IpcResolver = std::function<void(IpcAnswer)>;

// What the application gives the platform. Every hook runs on the main thread.
struct PlatformHooks {
  std::function<Result<void>()> setup;  // once, when the event loop is ready
  // The permission check, asked first for every page call; a failure carries the rejection text.
  std::function<Result<void>(const IpcCall&)> permit;
  // Every permitted call except the page bridge's own event commands (listen, unlisten, emit, emit_to), which
  // the platform serves itself.
  std::function<void(IpcCall, IpcResolver)> ipc;
  std::function<bool(std::string_view label, std::string_view url)> navigation_allowed;
  std::function<void(std::string_view label, std::string_view url)> new_window_requested;  // always refused
  std::function<void(std::string_view label, std::string_view url, PageLoad)> page_load;
  std::function<bool(std::string_view label)> close_requested;  // true: prevent the close
  std::function<void(std::string_view label)> focus_lost;
  std::function<void(std::string_view item_id)> tray_menu;
  std::function<void()> second_instance;
  std::function<void()> reopen;
  std::function<void()> exit;  // the event loop is ending
  // Every press and release of a registered global shortcut.
  std::function<void(const Accelerator& shortcut, KeyState state)> global_shortcut;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Event loop and threads ---
  // Runs `hooks.setup` when ready, then the loop; answers the exit code.
  virtual int run(PlatformHooks hooks) = 0;
  // Ends the event loop with the given exit code (the exit hook runs first).
  virtual void exit(int code) = 0;
  // Runs `work` at once on the main thread, or queues it there from any other thread.
  virtual void run_on_main_thread(std::function<void()> work) = 0;
  virtual bool is_main_thread() const = 0;

  // --- Clocks (injectable so tests advance time instead of sleeping) ---
  virtual MonotonicTime monotonic_now() const = 0;
  virtual WallTime wall_now() const = 0;
  // Blocks the calling (non-main) thread for `duration` of this platform's monotonic time.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;

  // --- Files ---
  // The user's data directory joined with the application identifier; none when it cannot be resolved.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

  // --- Windows ---
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool window_exists(std::string_view label) const = 0;
  virtual bool is_window_visible(std::string_view label) const = 0;
  virtual bool show_window(std::string_view label) = 0;
  virtual bool hide_window(std::string_view label) = 0;
  virtual bool unminimize_window(std::string_view label) = 0;
  virtual bool focus_window(std::string_view label) = 0;
  // Shows the window above others and gives it the keyboard (a panel's "show and make key").
  virtual bool show_and_focus_panel(std::string_view label) = 0;
  // Shows the window above others without activating it or taking the keyboard, and without showing a page
  // that has not drawn yet: a window that is not shown yet waits out of sight until its page has drawn what
  // was sent to it before this call. `drawn` then runs on the main thread; when the page keeps it waiting too
  // long, the window takes its place all the same and `drawn` runs then. A hide or a newer show drops it.
  virtual bool show_panel_inactive(std::string_view label, std::function<void()> drawn) = 0;
  virtual bool set_inner_size(std::string_view label, double width, double height) = 0;  // logical
  virtual bool move_window(std::string_view label, WindowPosition top_left) = 0;         // physical
  virtual std::optional<WindowPosition> outer_position(std::string_view label) const = 0;
  // Theme of the window's page: "light", "dark", or none (follow the system).
  virtual bool set_theme(std::string_view label, std::optional<std::string> theme) = 0;
  virtual bool set_ignore_mouse(std::string_view label, bool ignore) = 0;

  // --- Pages ---
  virtual bool load_url(std::string_view label, std::string_view url) = 0;
  // Evaluates a script in the top frame of the window's page; the outcome is not reported.
  virtual bool eval_script(std::string_view label, std::string script) = 0;
  // Sends an event to every page that listens for it (and may listen).
  virtual bool emit(std::string_view event, const Json& payload) = 0;
  // Sends an event to window `label`'s page once it listens for it (at once if it already does): a page still
  // loading would otherwise miss it. A later one for the same window and event replaces one still held.
  virtual bool emit_when_listening(std::string_view label, std::string_view event, const Json& payload) = 0;

  // --- Monitors and pointer ---
  virtual std::optional<PhysicalPoint> pointer_position() const = 0;
  virtual std::optional<Monitor> monitor_at(PhysicalPoint point) const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual size_t monitor_count() const = 0;

  // --- Tray ---
  virtual Result<void> create_tray(const TraySpec& spec) = 0;
  virtual bool set_menu_item_text(std::string_view item_id, std::string_view text) = 0;
  virtual bool insert_menu_item(std::string_view item_id, size_t position) = 0;
  virtual bool remove_menu_item(std::string_view item_id) = 0;

  // --- System facilities ---
  // Opens a URL with the desktop's default handler.
  virtual bool open_url(std::string_view url) = 0;
  virtual Result<bool> autostart_enabled() const = 0;
  virtual Result<void> set_autostart(bool enabled) = 0;
  // The desktop's notification center; none when the desktop offers no way to show notifications.
  virtual std::shared_ptr<NotificationCenter> notification_center() = 0;
  // Starts the desktop's notification settings; true when a settings program started and did not fail
  // within a second. Blocks for up to that second: never call it on the main thread.
  virtual bool open_notification_settings() = 0;
  // Main thread only.
  virtual GlobalShortcuts& global_shortcuts() = 0;
  // Screen capture and the image tool; both live as long as the platform.
  virtual ScreenCapture& screen_capture() = 0;
  virtual ImageTool& image_tool() = 0;
  // The installation holding the running executable (updates).
  virtual Installer& installer() = 0;
};

}  // namespace quillo
