#pragma once
// Keeps the geometry of the windows that remember it: restored when such a window is built, saved to
// ".window-state.json" shortly after it changes and when the application ends. Main thread only.

#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/window_geometry.h"

namespace quillo::gtk {

class GeometryKeeper {
 public:
  explicit GeometryKeeper(std::optional<std::filesystem::path> data_dir);
  ~GeometryKeeper();
  GeometryKeeper(const GeometryKeeper&) = delete;
  GeometryKeeper& operator=(const GeometryKeeper&) = delete;

  // Applies the saved geometry of `label` to the window before it is first shown, then follows its changes.
  void restore_and_track(GtkWindow* window, std::string_view label, int min_width, int min_height);
  void forget(GtkWindow* window);
  // Writes every followed window's geometry now.
  void save_now();

 private:
  struct Tracked {
    std::string label;
    WindowGeometry geometry;
  };
  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_save_due(gpointer self);
  void save_soon();

  std::optional<std::filesystem::path> file_;
  std::map<GtkWindow*, Tracked> tracked_;
  guint pending_save_ = 0;
};

}  // namespace quillo::gtk
