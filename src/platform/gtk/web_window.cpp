#include "platform/gtk/web_window.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/page_drawn.h"
#include "platform/gtk/shortcut_event_time.h"
#include "platform/gtk/slow_draw_report.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/x11_grab_focus.h"
#include "quillo_config.h"

namespace quillo::gtk {
namespace {

// X places every screen at non-negative coordinates: a window here is mapped, so its page draws, but it is on
// no screen.
constexpr int kOutOfSight = -4000;
// How long a panel asked to take the keyboard waits for its page to load before it shows all the same.
constexpr std::chrono::milliseconds kLoadPatience{2000};

int logical(double pixels) {
  return static_cast<int>(std::lround(pixels));
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The window's own surface starts every frame transparent; the webview draws the page over it.
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void use_rgba_visual(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
}

}  // namespace

WebWindow::WebWindow(Key, const WindowSpec& spec, WebWindowEvents& events)
    : label_(spec.label), kind_(spec.kind), resizable_(spec.resizable), events_(events) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSpec& spec, WebKitWebContext* context,
                                                     WebKitWebView* related, WebWindowEvents& events) {
  auto made = std::make_unique<WebWindow>(Key{}, spec, events);
  made->build_view(context, related, spec);
  if (!made->view_) return make_error("the webview of window " + spec.label + " could not be created");
  made->build_window(spec);
  made->connect_signals();
  made->load(std::string(config::local_scheme) + "://" + std::string(config::local_scheme_host) + spec.page);
  return made;
}

void WebWindow::build_view(WebKitWebContext* context, WebKitWebView* related, const WindowSpec& spec) {
  content_ = adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kBridgeHandler,
                                                                         kBridgeWorld);
  add_script(content_.get(), kRelayScript, kBridgeWorld);
  add_script(content_.get(), kPageBridgeScript, nullptr);
  auto settings = adopt(webkit_settings_new());
  apply_lean_settings(settings.get());
  if (spec.transparent) apply_transparent_view_settings(settings.get());
  if (spec.kind == WindowKind::panel) {
    // The capture bar records voice notes and draws a level meter from the microphone.
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    // Test builds record from WebKit's synthetic devices, so a recording works on a machine without a
    // microphone (under Xvfb).
    if (!config::trusted_test_cert_pem.empty())
      webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
  }
  GObject* view =
      related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                      content_.get(), "settings", settings.get(), nullptr))
              : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                      content_.get(), "settings", settings.get(), nullptr));
  view_ = WEBKIT_WEB_VIEW(view);
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (!spec.focusable) gtk_widget_set_can_focus(GTK_WIDGET(view_), FALSE);
  gtk_widget_show(GTK_WIDGET(view_));
}

void WebWindow::build_window(const WindowSpec& spec) {
  // Under a window manager only an override-redirect window lets every click through.
  window_ = gtk_window_new(spec.kind == WindowKind::overlay ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  window_ref_ = retain(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_resizable(window, spec.resizable);
  if (spec.transparent) use_rgba_visual(window_);
  if (!spec.focusable) {
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
  }
  switch (spec.kind) {
    case WindowKind::normal:
      break;
    case WindowKind::panel:
      gtk_window_set_skip_taskbar_hint(window, TRUE);
      gtk_window_set_skip_pager_hint(window, TRUE);
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
      break;
    case WindowKind::overlay:
      gtk_window_set_skip_taskbar_hint(window, TRUE);
      gtk_window_set_skip_pager_hint(window, TRUE);
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_focus_on_map(window, FALSE);
      break;
  }

  const int width = logical(spec.width);
  const int height = logical(spec.height);
  if (spec.resizable) {
    gtk_window_set_default_size(window, width, height);
    if (spec.min_width || spec.min_height)
      gtk_widget_set_size_request(GTK_WIDGET(view_), spec.min_width ? logical(*spec.min_width) : -1,
                                  spec.min_height ? logical(*spec.min_height) : -1);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_resize(window, width, height);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  if (spec.kind == WindowKind::overlay) set_ignore_mouse(true);
  // A panel hides, and its page ends a recording, when the user leaves it; a panel's menu or a shortcut key
  // holding the keyboard for a moment is not that.
  if (spec.kind == WindowKind::panel) ignore_keyboard_grab_focus(gtk_widget_get_window(window_));
}

void WebWindow::connect_signals() {
  g_signal_connect(content_.get(),
                   (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(on_loading_changed), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource_load_started), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_show), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_hide), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

WebWindow::~WebWindow() {
  drop_pending_show();
  drop_pending_focus();
  if (retry_source_) g_source_remove(retry_source_);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kBridgeHandler,
                                                                         kBridgeWorld);
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

void WebWindow::load(std::string_view uri) {
  if (!view_) return;
  own_load_uri_ = std::string(uri);
  webkit_web_view_load_uri(view_, own_load_uri_.c_str());
}

void WebWindow::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::set_inner_size(int width, int height) {
  // A window that may not be resized keeps the size its webview asks for.
  if (!resizable_) gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_window_resize(window(), width, height);
}

void WebWindow::set_ignore_mouse(bool ignore) {
  if (!ignore) {
    gtk_widget_input_shape_combine_region(window_, nullptr);
    return;
  }
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(window_, nothing);
  cairo_region_destroy(nothing);
}

guint32 WebWindow::event_time() const {
  // A window manager honours activation only with a real timestamp: the event's own, a global shortcut's key
  // press's, or failing both the X server's current time.
  if (const guint32 time = gtk_get_current_event_time(); time != GDK_CURRENT_TIME) return time;
  if (const guint32 time = shortcut_event_time()) return time;
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface && GDK_IS_X11_WINDOW(surface)) return gdk_x11_get_server_time(surface);
  return GDK_CURRENT_TIME;
}

void WebWindow::show_and_focus() {
  // Keys sent to a panel whose page has not yet run its script reach no field and are lost: it takes the
  // keyboard once the page can take keys, or once it has waited long enough that a user would think it gone.
  if (kind_ == WindowKind::panel && !page_loaded_) {
    focus_when_loaded_ = true;
    if (!load_patience_source_)
      load_patience_source_ =
          g_timeout_add(static_cast<guint>(kLoadPatience.count()), on_load_patience_ended, this);
    return;
  }
  present_with_keyboard();
}

void WebWindow::present_with_keyboard() {
  drop_pending_focus();
  gtk_widget_show(window_);
  gtk_window_present_with_time(window(), event_time());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::drop_pending_focus() {
  focus_when_loaded_ = false;
  if (load_patience_source_) g_source_remove(std::exchange(load_patience_source_, 0));
}

gboolean WebWindow::on_load_patience_ended(gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.load_patience_source_ = 0;
  if (window.focus_when_loaded_) window.present_with_keyboard();
  return G_SOURCE_REMOVE;
}

void WebWindow::show_inactive() {
  gtk_widget_show(window_);
  if (GdkWindow* surface = gtk_widget_get_window(window_)) gdk_window_raise(surface);
}

void WebWindow::show_inactive_when_drawn(std::function<void()> drawn, std::chrono::milliseconds patience) {
  drop_pending_show();
  // A page draws nothing while its window is unmapped, so the window is mapped out of sight and comes to its
  // place once the page has drawn: a slow page never leaves an empty window on screen.
  if (!gtk_widget_get_visible(window_)) veil();
  show_inactive();
  auto pending = std::make_shared<std::function<void()>>(std::move(drawn));
  pending_show_ = pending;
  show_asked_ = std::chrono::steady_clock::now();
  patience_ = patience;
  patience_source_ = g_timeout_add(static_cast<guint>(patience.count()), on_patience_ended, this);
  when_page_drawn(view_, [this, weak = std::weak_ptr(pending)](bool page_drew) {
    const auto still_pending = weak.lock();
    if (!still_pending) return;
    if (!page_drew) {
      std::fprintf(stderr, "[quillo] window %s: its page could not be asked to draw\n", label_.c_str());
      return;
    }
    if (const auto waited = since_show_asked(); waited >= patience_) report_late_draw(label_, waited);
    unveil();
    const std::function<void()> run = std::move(*still_pending);
    drop_pending_show();
    if (run) run();
  });
}

gboolean WebWindow::on_patience_ended(gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.patience_source_ = 0;
  if (!window.pending_show_) return G_SOURCE_REMOVE;
  report_slow_draw(window.window_, window.view_,
                   {window.label_, window.since_show_asked(), window.page_loaded_});
  // A confirmation drawn late is better than one never seen: the window takes its place now, and its page
  // shows there as soon as it draws.
  window.unveil();
  if (const std::function<void()> run = std::exchange(*window.pending_show_, nullptr)) run();
  return G_SOURCE_REMOVE;
}

std::chrono::milliseconds WebWindow::since_show_asked() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               show_asked_);
}

void WebWindow::drop_pending_show() {
  pending_show_.reset();
  if (patience_source_) g_source_remove(std::exchange(patience_source_, 0));
}

// Out of sight rather than shaped away: a page that shares its web process with another one draws nothing in
// a window with an empty shape.
void WebWindow::veil() {
  if (veiled_at_) return;
  veiled_at_ = position();
  gtk_window_move(window(), kOutOfSight, kOutOfSight);
}

void WebWindow::unveil() {
  const auto spot = std::exchange(veiled_at_, std::nullopt);
  if (!spot) return;
  gtk_window_move(window(), spot->x, spot->y);
  // Nothing of it was exposed while it was away.
  gtk_widget_queue_draw(window_);
}

void WebWindow::move(WindowPosition top_left) {
  if (veiled_at_) {
    *veiled_at_ = top_left;
    return;
  }
  gtk_window_move(window(), top_left.x, top_left.y);
}

WindowPosition WebWindow::position() const {
  if (veiled_at_) return *veiled_at_;
  WindowPosition spot;
  gtk_window_get_position(window(), &spot.x, &spot.y);
  return spot;
}

void WebWindow::focus() {
  gtk_window_present_with_time(window(), event_time());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// --- Signals ---

void WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  auto answer = make_bridge_reply(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) return answer->answer(make_error("bridge message is not a text"));
  GCharPtr text(jsc_value_to_string(value));
  auto request = parse_bridge_request(text ? text.get() : "");
  if (!request) return answer->answer(Error{request.error()});
  window.events_.bridge_call(window, std::move(*request), std::move(answer));
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is ever downloaded.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri =
      text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    window.events_.new_window_requested(window, uri);
    return TRUE;
  }
  if (!window.events_.navigation_allowed(window, uri)) {
    if (uri == window.own_load_uri_) window.own_load_uri_.clear();
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// On a busy machine WebKit can drop a view's first load before it starts, leaving the page blank for good.
// It is asked again once the view has settled: a load replaced by another one also passes through idle.
void WebWindow::on_loading_changed(GObject*, GParamSpec*, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  if (webkit_web_view_is_loading(window.view_) || window.own_load_uri_.empty() || window.retry_source_)
    return;
  window.retry_source_ = g_idle_add(on_retry_load, self);
}

gboolean WebWindow::on_retry_load(gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.retry_source_ = 0;
  constexpr int kMaxDroppedLoads = 5;
  if (window.destroyed_ || webkit_web_view_is_loading(window.view_) || window.own_load_uri_.empty())
    return G_SOURCE_REMOVE;
  if (++window.dropped_loads_ <= kMaxDroppedLoads)
    webkit_web_view_load_uri(window.view_, window.own_load_uri_.c_str());
  return G_SOURCE_REMOVE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // window.open() skips the new-window decision and arrives here only.
  auto& window = *static_cast<WebWindow*>(self);
  const std::string uri =
      text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  window.events_.new_window_requested(window, uri);
  return nullptr;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      window.page_loaded_ = false;
      window.load_failed_ = false;
      window.start_pending_ = false;
      if (!window.own_load_uri_.empty()) {
        // A load this window started itself names its own URI, whatever the view still reports then.
        const std::string loading = std::exchange(window.own_load_uri_, std::string());
        window.events_.page_load(window, loading, PageLoad::started);
        break;
      }
      // A load that the page started still names the old page here, and the navigation decision before it
      // cannot stand in: a frame's navigations pass the same decision, and one may come in between. The
      // page's main resource, which starts loading next, names it.
      window.start_pending_ = true;
      break;
    case WEBKIT_LOAD_COMMITTED:
      window.report_pending_start();
      window.committed_uri_ = text_or_empty(webkit_web_view_get_uri(view));
      window.events_.page_committed(window);
      break;
    case WEBKIT_LOAD_FINISHED:
      window.page_loaded_ = true;
      if (window.focus_when_loaded_) window.present_with_keyboard();
      window.report_pending_start();
      // A load that failed or was cancelled (for one, by sending the window back home) finishes too, still
      // naming the page that never came; reporting it would hand that page to the opener a second time.
      if (std::exchange(window.load_failed_, false)) break;
      window.events_.page_load(window, text_or_empty(webkit_web_view_get_uri(view)), PageLoad::finished);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

void WebWindow::on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                         gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  // Frames' documents and subresources are not the page.
  if (window.start_pending_ && resource == webkit_web_view_get_main_resource(view))
    window.report_pending_start();
}

void WebWindow::report_pending_start() {
  if (!std::exchange(start_pending_, false)) return;
  WebKitWebResource* page = webkit_web_view_get_main_resource(view_);
  const std::string uri =
      text_or_empty(page ? webkit_web_resource_get_uri(page) : webkit_web_view_get_uri(view_));
  events_.page_load(*this, uri, PageLoad::started);
}

// No window shows WebKit's own error page: loading it would start one more page under the failed URI (a
// foreign one in window `main` would be handed to the opener again), and the boot page has its own offline
// screen.
gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  static_cast<WebWindow*>(self)->load_failed_ = true;
  return TRUE;
}

gboolean WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer) {
  // A crashed or killed page would leave the window blank for the rest of the run.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
  return FALSE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  return window.events_.close_requested(window) ? TRUE : FALSE;
}

// Only the capture bar's own page may use the microphone, and nothing else; every other request is denied.
gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  const std::string local_origin =
      std::string(config::local_scheme) + "://" + std::string(config::local_scheme_host) + "/";
  const bool local_bar =
      window->kind_ == WindowKind::panel && window->committed_uri_.rfind(local_origin, 0) == 0;
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    allow = local_bar && webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    allow = local_bar;
  }
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.events_.focus_lost(window);
  return FALSE;
}

void WebWindow::on_show(GtkWidget*, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.events_.visibility_changed(window, true);
}

void WebWindow::on_hide(GtkWidget*, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.drop_pending_show();
  window.unveil();
  window.events_.visibility_changed(window, false);
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.destroyed_ = true;
  g_signal_handlers_disconnect_by_data(window.view_, self);
  g_signal_handlers_disconnect_by_data(window.window_, self);
  window.events_.destroyed(window);  // may delete this window
}

}  // namespace quillo::gtk
