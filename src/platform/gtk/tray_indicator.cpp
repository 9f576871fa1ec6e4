#include "platform/gtk/tray_indicator.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/label_text.h"

namespace quillo::gtk {
namespace {

// Writes the icon as a PNG; answers the icon name the indicator looks up in `dir`.
Result<std::string> write_icon(const TraySpec& spec, const std::filesystem::path& dir) {
  const size_t expected = static_cast<size_t>(spec.icon_width) * static_cast<size_t>(spec.icon_height) * 4;
  if (spec.icon_width <= 0 || spec.icon_height <= 0 || spec.icon_rgba.size() != expected)
    return make_error("the tray icon is not " + std::to_string(spec.icon_width) + "x" +
                      std::to_string(spec.icon_height) + " RGBA");
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return make_error("cannot create " + dir.string());
  auto pixbuf =
      adopt(gdk_pixbuf_new_from_data(spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_width,
                                     spec.icon_height, spec.icon_width * 4, nullptr, nullptr));
  const std::string name = spec.id + "-tray";
  const std::filesystem::path file = dir / (name + ".png");
  GError* raw_error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw_error, nullptr);
  GErrorPtr error(raw_error);
  if (!saved) return make_error("cannot write the tray icon: " + error_text(error.get()));
  return name;
}

constexpr guint kRegistrationWaitMs = 3000;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The object path under which the indicator library exports an item: its id with every character that is
// not a letter or digit made '_'.
std::string item_path_for(std::string_view id) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (const char c : id)
    path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

GObjectPtr<GDBusConnection> session_bus() {
  GError* raw_error = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  return bus;
}

bool watcher_present(GDBusConnection* bus) {
  GError* raw_error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned == TRUE;
}

}  // namespace

Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(
    const TraySpec& spec, const std::filesystem::path& icon_dir,
    std::function<void(std::string_view)> on_activate) {
  auto tray = std::make_unique<TrayIndicator>();
  tray->on_activate_ = std::move(on_activate);

  std::string icon_name;
  if (!spec.icon_rgba.empty()) {
    auto written = write_icon(spec, icon_dir);
    if (!written) return Error{written.error()};
    icon_name = *written;
  }
  tray->indicator_ =
      adopt(app_indicator_new(spec.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!tray->indicator_) return make_error("the tray icon could not be created");
  if (!icon_name.empty()) {
    app_indicator_set_icon_theme_path(tray->indicator_.get(), icon_dir.c_str());
    app_indicator_set_icon_full(tray->indicator_.get(), icon_name.c_str(), spec.tooltip.c_str());
  }
  app_indicator_set_title(tray->indicator_.get(), spec.tooltip.c_str());

  tray->menu_ = retain(gtk_menu_new());
  for (const MenuItemSpec& item_spec : spec.items) {
    auto item = std::make_unique<Item>();
    item->id = item_spec.id;
    item->widget = retain(gtk_menu_item_new_with_label(label_text(item_spec.text).c_str()));
    gtk_widget_set_sensitive(item->widget.get(), item_spec.enabled);
    gtk_widget_show(item->widget.get());
    g_signal_connect(item->widget.get(), "activate", G_CALLBACK(on_item_activate), tray.get());
    g_object_set_data_full(G_OBJECT(item->widget.get()), "quillo-item-id", g_strdup(item_spec.id.c_str()),
                           g_free);
    tray->items_[item_spec.id] = std::move(item);
  }
  for (const std::string& id : spec.menu_order) {
    Item* item = tray->find(id);
    if (!item || item->shown) return make_error("the tray menu names an unknown item " + id);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_.get()), item->widget.get());
    item->shown = true;
  }
  app_indicator_set_menu(tray->indicator_.get(), GTK_MENU(tray->menu_.get()));
  app_indicator_set_status(tray->indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
  tray->item_path_ = item_path_for(spec.id);
  tray->registration_check_ = g_timeout_add(kRegistrationWaitMs, on_registration_check, tray.get());
  return tray;
}

// libayatana-appindicator 0.5.92 looks for the tray host and fetches its own session bus connection at the
// same time. When the host's name is found first, the library never tells the host about the item (GLib
// prints "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed") and nothing retries:
// the item is exported, but no tray shows it. Registering it with the host here does what the library
// skipped; a host that starts later is handled by the library itself.
gboolean TrayIndicator::on_registration_check(gpointer self) {
  auto& tray = *static_cast<TrayIndicator*>(self);
  tray.registration_check_ = 0;
  gboolean registered = FALSE;
  g_object_get(tray.indicator_.get(), "connected", &registered, nullptr);
  if (registered) return G_SOURCE_REMOVE;
  auto bus = session_bus();
  if (!bus || !watcher_present(bus.get())) return G_SOURCE_REMOVE;
  g_dbus_connection_call(bus.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", tray.item_path_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

TrayIndicator::~TrayIndicator() {
  if (registration_check_) g_source_remove(registration_check_);
  for (auto& [id, item] : items_)
    g_signal_handlers_disconnect_by_data(item->widget.get(), this);
  if (indicator_) app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
}

void TrayIndicator::on_item_activate(GtkMenuItem* widget, gpointer self) {
  auto& tray = *static_cast<TrayIndicator*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quillo-item-id"));
  if (id && tray.on_activate_) tray.on_activate_(id);
}

TrayIndicator::Item* TrayIndicator::find(std::string_view id) {
  const auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.get();
}

size_t TrayIndicator::shown_count() const {
  size_t shown = 0;
  for (const auto& [id, item] : items_)
    shown += item->shown ? 1 : 0;
  return shown;
}

bool TrayIndicator::set_text(std::string_view id, std::string_view text) {
  Item* item = find(id);
  if (!item) return false;
  gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget.get()), label_text(text).c_str());
  return true;
}

bool TrayIndicator::insert(std::string_view id, size_t position) {
  Item* item = find(id);
  if (position == kMenuEnd) position = shown_count();
  if (!item || item->shown || position > shown_count()) return false;
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_.get()), item->widget.get(), static_cast<gint>(position));
  item->shown = true;
  return true;
}

bool TrayIndicator::remove(std::string_view id) {
  Item* item = find(id);
  if (!item || !item->shown) return false;
  gtk_container_remove(GTK_CONTAINER(menu_.get()), item->widget.get());
  item->shown = false;
  return true;
}

}  // namespace quillo::gtk
