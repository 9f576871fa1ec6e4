#pragma once
// One application window: a GTK window holding one webview, built from a WindowSpec by its kind.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/bridge_message.h"
#include "platform/gtk/bridge_reply.h"
#include "platform/gtk/glib_handles.h"
#include "platform/platform.h"

namespace quillo::gtk {

class WebWindow;

// What a window reports to its owner, on the main thread.
class WebWindowEvents {
 public:
  virtual void bridge_call(WebWindow& window, BridgeRequest request, std::shared_ptr<BridgeReply> reply) = 0;
  virtual bool navigation_allowed(WebWindow& window, std::string_view uri) = 0;
  virtual void new_window_requested(WebWindow& window, std::string_view uri) = 0;
  virtual void page_load(WebWindow& window, std::string_view uri, PageLoad phase) = 0;
  virtual void page_committed(WebWindow& window) = 0;
  virtual bool close_requested(WebWindow& window) = 0;  // true: keep the window
  virtual void focus_lost(WebWindow& window) = 0;
  virtual void visibility_changed(WebWindow& window, bool visible) = 0;
  virtual void destroyed(WebWindow& window) = 0;

 protected:
  ~WebWindowEvents() = default;
};

class WebWindow {
 public:
  // Built hidden, its page loading. `related`: a webview whose web process this one shares (none: a web
  // process of its own).
  static Result<std::unique_ptr<WebWindow>> create(const WindowSpec& spec, WebKitWebContext* context,
                                                   WebKitWebView* related, WebWindowEvents& events);
  struct Key {
   private:
    friend class WebWindow;
    Key() = default;
  };
  WebWindow(Key, const WindowSpec& spec, WebWindowEvents& events);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  WindowKind kind() const { return kind_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  // The URI of the page the webview last committed; calls are judged against it.
  const std::string& committed_uri() const { return committed_uri_; }

  void load(std::string_view uri);
  void evaluate(const std::string& script);
  void set_inner_size(int width, int height);
  void set_ignore_mouse(bool ignore);
  // Shows the window above the others and gives its page the keyboard.
  void show_and_focus();
  void drop_pending_focus();
  // Shows the window above the others without activating it.
  void show_inactive();
  // Shows it the same way, but a window that is not shown yet waits mapped out of sight until its page has
  // drawn what it was sent before. `drawn` runs then, or after `patience` when the page keeps it waiting: the
  // window then takes its place all the same, and its page shows there once it draws. A hide or a newer show
  // drops the request.
  void show_inactive_when_drawn(std::function<void()> drawn, std::chrono::milliseconds patience);
  void focus();
  // The window's top-left corner in logical pixels; while it waits out of sight, where it will show.
  void move(WindowPosition top_left);
  WindowPosition position() const;

 private:
  void build_view(WebKitWebContext* context, WebKitWebView* related, const WindowSpec& spec);
  void build_window(const WindowSpec& spec);
  void connect_signals();
  guint32 event_time() const;
  void veil();
  void unveil();
  void drop_pending_show();
  static gboolean on_patience_ended(gpointer self);
  static gboolean on_load_patience_ended(gpointer self);
  void present_with_keyboard();
  std::chrono::milliseconds since_show_asked() const;

  static void on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_loading_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_retry_load(gpointer self);
  static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                       WebKitURIRequest* request, gpointer self);
  void report_pending_start();
  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void on_show(GtkWidget*, gpointer self);
  static void on_hide(GtkWidget*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  std::string label_;
  WindowKind kind_;
  bool resizable_;
  WebWindowEvents& events_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkWidget> window_ref_;  // keeps the toplevel alive until we destroy it
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::string committed_uri_;
  std::string own_load_uri_;    // a load asked for through load(), until it starts
  bool start_pending_ = false;  // a load the page started, not reported until its main resource is known
  bool load_failed_ = false;    // the current load failed or was cancelled: its "finished" is no page
  bool destroyed_ = false;
  bool page_loaded_ = false;        // the page has finished loading, well or not
  bool focus_when_loaded_ = false;  // a panel asked to take the keyboard before its page could take keys
  guint load_patience_source_ = 0;
  int dropped_loads_ = 0;
  guint retry_source_ = 0;
  std::optional<WindowPosition> veiled_at_;  // mapped out of sight until its page has drawn; its real spot
  // The `drawn` of the pending show (empty once it ran), until the page has drawn.
  std::shared_ptr<std::function<void()>> pending_show_;
  guint patience_source_ = 0;
  std::chrono::steady_clock::time_point show_asked_;
  std::chrono::milliseconds patience_{0};
};

}  // namespace quillo::gtk
