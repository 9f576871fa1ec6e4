#include "platform/gtk/slow_draw_report.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <memory>

#include "platform/gtk/bridge_scripts.h"
#include "platform/gtk/glib_handles.h"

namespace quillo::gtk {
namespace {

// Whether the page thinks it is shown, and whether an animation frame still comes within a second.
constexpr const char* kProbe =
    "const seen = `visibility ${document.visibilityState}, ready ${document.readyState}`;"
    "return new Promise((answer) => {"
    "  const asked = performance.now();"
    "  requestAnimationFrame(() => answer(`${seen}, a frame ${Math.round(performance.now() - asked)} ms "
    "after "
    "asking`));"
    "  setTimeout(() => answer(`${seen}, no frame within 1000 ms`), 1000);"
    "});";

const char* yes_no(bool value) {
  return value ? "yes" : "no";
}

struct ProbeContext {
  std::string label;
  std::chrono::steady_clock::time_point asked;
};

void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ProbeContext> context(static_cast<ProbeContext*>(data));
  GError* error = nullptr;
  const GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  const GErrorPtr failed(error);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          context->asked);
  if (failed) {
    std::fprintf(stderr, "[quillo] window %s: its page did not answer (%s)\n", context->label.c_str(),
                 failed->message);
    return;
  }
  const GCharPtr text(jsc_value_to_string(value.get()));
  std::fprintf(stderr, "[quillo] window %s: its page answered after %lld ms: %s\n", context->label.c_str(),
               static_cast<long long>(took.count()), text ? text.get() : "");
}

}  // namespace

void report_slow_draw(GtkWidget* window, WebKitWebView* view, const SlowDrawFacts& facts) {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  GdkWindow* surface = gtk_widget_get_window(window);
  const bool viewable = surface && gdk_window_is_viewable(surface);
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view), &area);
  std::fprintf(stderr,
               "[quillo] window %s: its page has not drawn %lld ms after the window was asked to show "
               "(page loaded: %s, loading: %s, window mapped: %s, viewable: %s, at %d,%d, view mapped: %s, "
               "view %dx%d, web process responsive: %s)\n",
               facts.label.c_str(), static_cast<long long>(facts.waited.count()), yes_no(facts.page_loaded),
               yes_no(webkit_web_view_is_loading(view)), yes_no(gtk_widget_get_mapped(window)),
               yes_no(viewable), x, y, yes_no(gtk_widget_get_mapped(GTK_WIDGET(view))), area.width,
               area.height, yes_no(webkit_web_view_get_is_web_process_responsive(view)));
  auto context = std::make_unique<ProbeContext>(ProbeContext{facts.label, std::chrono::steady_clock::now()});
  webkit_web_view_call_async_javascript_function(view, kProbe, -1, nullptr, kBridgeWorld, nullptr, nullptr,
                                                 on_probe_answer, context.release());
}

void report_late_draw(const std::string& label, std::chrono::milliseconds waited) {
  std::fprintf(stderr, "[quillo] window %s: its page drew %lld ms after the window was asked to show\n",
               label.c_str(), static_cast<long long>(waited.count()));
}

}  // namespace quillo::gtk
