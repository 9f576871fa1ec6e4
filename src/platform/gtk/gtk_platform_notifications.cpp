// The desktop platform's notifications: Quillo's own center over the session bus's notification service.

#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/settings_opener.h"

namespace quillo::gtk {

std::shared_ptr<NotificationCenter> GtkPlatform::notification_center() {
  std::call_once(notification_center_once_, [this] {
    GError* raw_error = nullptr;
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!bus) return;
    std::optional<std::filesystem::path> file;
    if (data_dir_) file = *data_dir_ / "notifications.json";
    auto center = std::make_shared<LocalNotificationCenter>(
        std::move(file), std::make_shared<DesktopNotifications>(std::move(bus)),
        [] { return std::chrono::system_clock::now(); });
    if (center->start()) notification_center_ = std::move(center);
  });
  return notification_center_;
}

bool GtkPlatform::open_notification_settings() {
  return start_settings_program(notification_settings_programs(), std::chrono::seconds(1));
}

}  // namespace quillo::gtk
