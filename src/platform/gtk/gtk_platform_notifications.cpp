// The desktop platform's notifications: Quillo's own center over the session bus's notification service.

#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/settings_opener.h"

namespace quillo::gtk {

// Hands back whatever the slot yields, which may be null while make_notification_center keeps
// failing.
std::shared_ptr<NotificationCenter> GtkPlatform::notification_center() {
  return notification_centers_.get();
}

// Returns null when the session bus cannot be reached or the center will not start; the bus error
// is freed here and never reported.
std::shared_ptr<NotificationCenter> GtkPlatform::make_notification_center() {
  GError* raw_error = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) return nullptr;
  std::optional<std::filesystem::path> file;
  // Without a data directory the center is given no file path.
  if (data_dir_) file = *data_dir_ / "notifications.json";
  auto center = std::make_shared<LocalNotificationCenter>(
      std::move(file), std::make_shared<DesktopNotifications>(std::move(bus)),
      [] { return std::chrono::system_clock::now(); });
  // A center that fails to start is dropped here, and null is returned so the slot can try again
  // later.
  if (!center->start()) return nullptr;
  return center;
}

bool GtkPlatform::open_notification_settings() {
  return start_settings_program(notification_settings_programs(), std::chrono::seconds(1));
}

}  // namespace quillo::gtk
