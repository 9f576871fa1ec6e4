#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the session bus), spoken to with
// GDBus directly: the reply to Notify names the server that showed a notification, so a click is accepted
// only from that server and only for a notification this process showed.

#include <gio/gio.h>

#include <deque>
#include <mutex>

#include "platform/gtk/glib_handles.h"
#include "platform/notifications/local_center.h"

namespace quillo::gtk {

class DesktopNotifications final : public NotificationPresenter {
 public:
  // Listens for the service's clicks on the calling thread's default main context (the main loop's, for
  // any thread that has not pushed one of its own).
  explicit DesktopNotifications(GObjectPtr<GDBusConnection> bus);
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  bool show(const NotificationRequest& request) override;
  bool available(std::chrono::milliseconds timeout) override;
  void set_click_handler(std::function<void(const NotificationRequest&)> handler) override;

 private:
  struct Shown {
    std::string server;  // the unique bus name that showed it
    uint32_t id = 0;
    NotificationRequest request;
  };

  static void on_action_invoked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer self);
  void clicked(std::string_view sender, uint32_t id);

  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  std::mutex mutex_;
  std::deque<Shown> shown_;  // the latest ones only
  std::function<void(const NotificationRequest&)> handler_;
};

// The body as the server shows it: escaped when it reads markup, so that "<b>" and "&" stay literal.
std::string body_for_server(std::string_view body, bool server_reads_markup);

}  // namespace quillo::gtk
