#pragma once
// The tray icon: an Ayatana AppIndicator (StatusNotifierItem) with a GtkMenu. Main thread only.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/glib_handles.h"
#include "platform/platform.h"

namespace quillo::gtk {

class TrayIndicator {
 public:
  // `icon_dir`: a private folder where the icon image is written for the tray host to read.
  static Result<std::unique_ptr<TrayIndicator>> create(const TraySpec& spec,
                                                       const std::filesystem::path& icon_dir,
                                                       std::function<void(std::string_view id)> on_activate);
  TrayIndicator() = default;
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  bool set_text(std::string_view id, std::string_view text);
  // Shows the item at `position` (0: top) among the items shown.
  bool insert(std::string_view id, size_t position);
  bool remove(std::string_view id);

 private:
  struct Item {
    std::string id;
    GObjectPtr<GtkWidget> widget;
    bool shown = false;
  };
  static void on_item_activate(GtkMenuItem*, gpointer item);
  static gboolean on_registration_check(gpointer self);
  Item* find(std::string_view id);
  size_t shown_count() const;

  GObjectPtr<AppIndicator> indicator_;
  std::string item_path_;  // where the indicator exports its item on the session bus
  guint registration_check_ = 0;
  GObjectPtr<GtkWidget> menu_;
  std::map<std::string, std::unique_ptr<Item>, std::less<>> items_;
  std::function<void(std::string_view)> on_activate_;
};

}  // namespace quillo::gtk
