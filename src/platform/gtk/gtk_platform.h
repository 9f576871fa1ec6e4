#pragma once
// The desktop platform: GTK 3 + WebKitGTK 4.1 on X11.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/gtk/bundle_installer.h"
#include "platform/gtk/event_listeners.h"
#include "platform/gtk/geometry_keeper.h"
#include "platform/gtk/glib_handles.h"
#include "platform/gtk/pixbuf_image_tool.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/tray_indicator.h"
#include "platform/gtk/web_window.h"
#include "platform/gtk/x11_key_grabs.h"
#include "platform/gtk/x11_screen_capture.h"
#include "platform/notifications/center_slot.h"
#include "platform/platform.h"

namespace quillo::gtk {

class GtkPlatform final : public Platform, private WebWindowEvents {
 public:
  // Connects to the display. Call on the thread that will run the event loop.
  static Result<std::unique_ptr<GtkPlatform>> create();

  struct Key {
   private:
    friend class GtkPlatform;
    Key() = default;
  };
  explicit GtkPlatform(Key);
  ~GtkPlatform() override;

  // --- Event loop and threads ---
  int run(PlatformHooks hooks) override;
  void exit(int code) override;
  void run_on_main_thread(std::function<void()> work) override;
  bool is_main_thread() const override;

  // --- Clocks ---
  MonotonicTime monotonic_now() const override;
  WallTime wall_now() const override;
  void sleep_for(std::chrono::milliseconds duration) override;

  // --- Files ---
  std::optional<std::filesystem::path> app_data_dir() const override;

  // --- Windows ---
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

  // --- Pages ---
  bool load_url(std::string_view label, std::string_view url) override;
  bool eval_script(std::string_view label, std::string script) override;
  bool emit(std::string_view event, const Json& payload) override;
  bool emit_when_listening(std::string_view label, std::string_view event, const Json& payload) override;

  // --- Monitors and pointer ---
  std::optional<PhysicalPoint> pointer_position() const override;
  std::optional<Monitor> monitor_at(PhysicalPoint point) const override;
  std::optional<Monitor> primary_monitor() const override;
  size_t monitor_count() const override;

  // --- Tray ---
  Result<void> create_tray(const TraySpec& spec) override;
  bool set_menu_item_text(std::string_view item_id, std::string_view text) override;
  bool insert_menu_item(std::string_view item_id, size_t position) override;
  bool remove_menu_item(std::string_view item_id) override;

  // --- System facilities ---
  bool open_url(std::string_view url) override;
  Result<bool> autostart_enabled() const override;
  Result<void> set_autostart(bool enabled) override;
  std::shared_ptr<NotificationCenter> notification_center() override;
  bool open_notification_settings() override;
  GlobalShortcuts& global_shortcuts() override;
  ScreenCapture& screen_capture() override { return screen_capture_; }
  ImageTool& image_tool() override { return image_tool_; }
  Installer& installer() override;

 private:
  // WebWindowEvents
  void bridge_call(WebWindow& window, BridgeRequest request, std::shared_ptr<BridgeReply> reply) override;
  bool navigation_allowed(WebWindow& window, std::string_view uri) override;
  void new_window_requested(WebWindow& window, std::string_view uri) override;
  void page_load(WebWindow& window, std::string_view uri, PageLoad phase) override;
  void page_committed(WebWindow& window) override;
  bool close_requested(WebWindow& window) override;
  void focus_lost(WebWindow& window) override;
  void visibility_changed(WebWindow& window, bool visible) override;
  void destroyed(WebWindow& window) override;

  // Runs a window action on the main thread: at once there, queued from elsewhere ("queued" counts as done).
  bool window_action(std::string_view label, std::function<bool(WebWindow&)> action);
  WebWindow* find(std::string_view label) const;
  Result<void> create_window_here(const WindowSpec& spec);
  void serve_event_command(WebWindow& caller, const IpcCall& call, BridgeReply& reply);
  void deliver(std::string_view window, std::string_view event, const Json& payload);
  void deliver_held(std::string_view window, std::string_view event);
  void end_loop(int code);
  void destroy_windows();

  PlatformHooks hooks_;
  std::optional<std::filesystem::path> data_dir_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<SingleInstance> instance_;
  GeometryKeeper geometry_;
  std::unique_ptr<TrayIndicator> tray_;
  std::unique_ptr<X11KeyGrabs> key_grabs_;  // made on first use, on the main thread
  BundleInstaller installer_;
  // Main thread only.
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  WebKitWebView* local_pages_view_ = nullptr;  // the web process that every local-page panel shares
  EventListeners listeners_;
  // Events waiting for a window's page to listen for them: window -> event -> payload.
  std::map<std::string, std::map<std::string, Json, std::less<>>, std::less<>> held_events_;
  GMainLoop* loop_ = nullptr;
  bool ending_ = false;
  int exit_code_ = 0;
  // What other threads may ask without waiting for the main thread.
  mutable std::mutex known_mutex_;
  std::set<std::string, std::less<>> known_windows_;
  std::set<std::string, std::less<>> visible_windows_;
  // Made on first use, and again later while the session bus or the timer cannot be had; once made, it
  // lives as long as the platform.
  std::shared_ptr<NotificationCenter> make_notification_center();
  NotificationCenterSlot notification_centers_{[this] { return make_notification_center(); },
                                               [this] { return monotonic_now(); }};
  X11ScreenCapture screen_capture_;
  PixbufImageTool image_tool_;
};

}  // namespace quillo::gtk
