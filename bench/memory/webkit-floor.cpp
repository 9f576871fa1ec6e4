// The memory floor for Quillo's idle figure: a bare GTK + WebKitGTK program with the same three views in the
// same process model (the web app's view in a web process of its own; the two panels' views related, sharing
// a second one; sandbox on; the panels transparent and composited, hidden at idle) and the same pages, with
// WebKit's defaults for everything else. No bridge, no tray, no state.
// With --view-settings quillo the views also get Quillo's own view settings (CPU painting, document-viewer
// cache model, no page cache, no GPU compositing in the main view): everything but its memory-pressure
// settings, so that the floor holds only what WebKit itself needs for those views.
// With --hotkey it also grabs Ctrl+Alt+Space as Quillo's text shortcut is grabbed (every lock-key variant on
// the root window) and shows the hidden bar, with the bar's window hints, centred on the screen 22 % down,
// and focuses it, at once; a second press hides it: the floor for "shortcut pressed -> bar ready for typing".
//
//   webkit-floor --web-app URL --ui-dir DIR [--cert PEM --host HOST] [--view-settings default|quillo]
//   [--hotkey]

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ui_dir;

const char* content_type(const std::string& path) {
  auto ends = [&](const char* suffix) {
    return path.size() >= std::strlen(suffix) &&
           path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void serve_ui_file(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = ui_dir + webkit_uri_scheme_request_get_path(request);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string body = bytes.str();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), body.size(), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), content_type(path));
  g_object_unref(stream);
}

GtkWidget* panel_window(WebKitWebView* view, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
    gtk_widget_set_visual(window, visual);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  return window;
}

bool quillo_view_settings = false;

WebKitSettings* view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  if (quillo_view_settings) {
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  }
  return settings;
}

WebKitSettings* composited_settings() {
  WebKitSettings* settings = view_settings();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  return settings;
}

// The text shortcut: Ctrl+Alt+Space with every combination of Caps Lock, Num Lock and Scroll Lock.
struct Hotkey {
  GtkWidget* bar = nullptr;
  GtkWidget* bar_view = nullptr;
  KeyCode code = 0;
};
Hotkey hotkey;

GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress || event->xkey.keycode != hotkey.code) return GDK_FILTER_CONTINUE;
  GtkWindow* bar = GTK_WINDOW(hotkey.bar);
  if (gtk_widget_get_visible(hotkey.bar)) {
    gtk_widget_hide(hotkey.bar);
    return GDK_FILTER_REMOVE;
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  gtk_window_move(bar, area.x + (area.width - 720) / 2, area.y + area.height * 22 / 100);
  gtk_widget_show(hotkey.bar);
  gtk_window_present_with_time(bar, static_cast<guint32>(event->xkey.time));
  gtk_widget_grab_focus(hotkey.bar_view);
  return GDK_FILTER_REMOVE;
}

void grab_hotkey(GtkWidget* bar, GtkWidget* bar_view) {
  hotkey.bar = bar;
  hotkey.bar_view = bar_view;
  GtkWindow* window = GTK_WINDOW(bar);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = DefaultRootWindow(display);
  hotkey.code = XKeysymToKeycode(display, XK_space);
  const unsigned locks[] = {0, LockMask, Mod2Mask, Mod5Mask};
  for (unsigned mask = 0; mask < 8; ++mask) {
    unsigned modifiers = ControlMask | Mod1Mask;
    for (unsigned bit = 0; bit < 3; ++bit)
      if (mask & (1u << bit)) modifiers |= locks[bit + 1];
    XGrabKey(display, hotkey.code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSelectInput(display, root, KeyPressMask);
  XSync(display, False);
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* web_app = nullptr;
  const char* cert = nullptr;
  const char* host = nullptr;
  bool with_hotkey = false;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--hotkey"))
      with_hotkey = true;
    else if (has_value && !std::strcmp(argv[i], "--web-app"))
      web_app = argv[++i];
    else if (has_value && !std::strcmp(argv[i], "--ui-dir"))
      ui_dir = argv[++i];
    else if (has_value && !std::strcmp(argv[i], "--cert"))
      cert = argv[++i];
    else if (has_value && !std::strcmp(argv[i], "--host"))
      host = argv[++i];
    else if (has_value && !std::strcmp(argv[i], "--view-settings"))
      quillo_view_settings = !std::strcmp(argv[++i], "quillo");
  }
  if (!web_app || ui_dir.empty()) {
    std::fprintf(stderr, "usage: %s --web-app URL --ui-dir DIR [--cert PEM --host HOST]\n", argv[0]);
    return 2;
  }
  if (quillo_view_settings) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  gtk_init(nullptr, nullptr);

  WebKitWebContext* context = webkit_web_context_get_default();
  if (quillo_view_settings) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "floor", serve_ui_file, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "floor");
  if (cert && host) {
    GError* error = nullptr;
    if (GTlsCertificate* certificate = g_tls_certificate_new_from_file(cert, &error)) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
      g_object_unref(certificate);
    } else {
      std::fprintf(stderr, "webkit-floor: %s\n", error->message);
      return 1;
    }
  }

  GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(main_window), 1280, 820);
  GtkWidget* main_view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", view_settings(), nullptr));
  gtk_container_add(GTK_CONTAINER(main_window), main_view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), web_app);
  gtk_widget_show_all(main_window);
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The panels' views share one web process of their own, as Quillo's do.
  WebKitSettings* bar_settings = composited_settings();
  webkit_settings_set_enable_media_stream(bar_settings, TRUE);
  auto* bar_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", bar_settings, nullptr));
  GtkWidget* bar = panel_window(bar_view, 720, 72);
  if (with_hotkey) grab_hotkey(bar, GTK_WIDGET(bar_view));
  webkit_web_view_load_uri(bar_view, "floor://localhost/bar.html");
  auto* toast_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", bar_view, "settings",
                                                  composited_settings(), nullptr));
  panel_window(toast_view, 720, 72);
  webkit_web_view_load_uri(toast_view, "floor://localhost/toast.html");

  gtk_main();
  return 0;
}
