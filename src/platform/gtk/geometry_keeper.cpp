#include "platform/gtk/geometry_keeper.h"

#include <algorithm>
#include <cstdio>

namespace quillo::gtk {
namespace {

constexpr guint kSaveDelayMs = 500;

// A saved position is used only when the window's corner lands on a monitor that is still there.
bool on_some_monitor(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) return true;
  }
  return false;
}

}  // namespace

GeometryKeeper::GeometryKeeper(std::optional<std::filesystem::path> data_dir) {
  if (data_dir) file_ = *data_dir / kWindowStateFile;
}

GeometryKeeper::~GeometryKeeper() {
  if (pending_save_) g_source_remove(pending_save_);
  for (auto& [window, tracked] : tracked_)
    g_signal_handlers_disconnect_by_data(window, this);
}

void GeometryKeeper::restore_and_track(GtkWindow* window, std::string_view label, int min_width,
                                       int min_height) {
  Tracked tracked{std::string(label), {}};
  gtk_window_get_default_size(window, &tracked.geometry.width, &tracked.geometry.height);
  tracked.geometry.decorations = gtk_window_get_decorated(window);
  if (file_) {
    const auto saved = read_window_geometries(*file_);
    if (const auto it = saved.find(label); it != saved.end()) {
      WindowGeometry geometry = it->second;
      geometry.width = std::max(geometry.width, min_width);
      geometry.height = std::max(geometry.height, min_height);
      gtk_window_set_default_size(window, geometry.width, geometry.height);
      if (geometry.x && geometry.y && on_some_monitor(*geometry.x, *geometry.y))
        gtk_window_move(window, *geometry.x, *geometry.y);
      else
        geometry.x = geometry.y = std::nullopt;
      gtk_window_set_decorated(window, geometry.decorations);
      if (geometry.maximized) gtk_window_maximize(window);
      if (geometry.fullscreen) gtk_window_fullscreen(window);
      tracked.geometry = geometry;
    }
  }
  tracked_[window] = tracked;
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
}

void GeometryKeeper::forget(GtkWindow* window) {
  if (tracked_.erase(window)) g_signal_handlers_disconnect_by_data(window, this);
}

gboolean GeometryKeeper::on_configure(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto& keeper = *static_cast<GeometryKeeper*>(self);
  const auto it = keeper.tracked_.find(GTK_WINDOW(widget));
  if (it == keeper.tracked_.end()) return FALSE;
  WindowGeometry& geometry = it->second.geometry;
  // Keep the normal size and place while maximized or fullscreen, so that both come back unchanged.
  if (!geometry.maximized && !geometry.fullscreen && !gtk_window_is_maximized(GTK_WINDOW(widget))) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    geometry.width = width;
    geometry.height = height;
    geometry.x = x;
    geometry.y = y;
  }
  geometry.decorations = gtk_window_get_decorated(GTK_WINDOW(widget));
  keeper.save_soon();
  return FALSE;
}

gboolean GeometryKeeper::on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self) {
  auto& keeper = *static_cast<GeometryKeeper*>(self);
  const auto it = keeper.tracked_.find(GTK_WINDOW(widget));
  if (it == keeper.tracked_.end()) return FALSE;
  // Minimising and hiding change nothing that is saved.
  const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  const bool fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  WindowGeometry& geometry = it->second.geometry;
  if (geometry.maximized != maximized || geometry.fullscreen != fullscreen) {
    geometry.maximized = maximized;
    geometry.fullscreen = fullscreen;
    keeper.save_soon();
  }
  return FALSE;
}

void GeometryKeeper::save_soon() {
  if (!file_ || pending_save_) return;
  pending_save_ = g_timeout_add(kSaveDelayMs, on_save_due, this);
}

gboolean GeometryKeeper::on_save_due(gpointer self) {
  auto& keeper = *static_cast<GeometryKeeper*>(self);
  keeper.pending_save_ = 0;
  keeper.save_now();
  return G_SOURCE_REMOVE;
}

void GeometryKeeper::save_now() {
  if (pending_save_) {
    g_source_remove(pending_save_);
    pending_save_ = 0;
  }
  if (!file_) return;
  std::error_code ignored;
  std::filesystem::create_directories(file_->parent_path(), ignored);
  for (const auto& [window, tracked] : tracked_) {
    if (auto saved = save_window_geometry(*file_, tracked.label, tracked.geometry); !saved)
      std::fprintf(stderr, "[quillo] %s\n", saved.error().c_str());
  }
}

}  // namespace quillo::gtk
