#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the session bus), spoken to with
// GDBus directly: the reply to Notify names the server that showed a notification, so a click is accepted
// only from that server and only for a notification this process showed. The bus name is watched, so that
// a service that starts late, or restarts, is noticed when it comes.

#include <gio/gio.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/gtk/glib_handles.h"
#include "platform/notifications/local_center.h"

namespace quillo::gtk {

class DesktopNotifications final : public NotificationPresenter {
 public:
  // Listens for the service's clicks and watches its name on the calling thread's default main context (the
  // main loop's, for any thread that has not pushed one of its own).
  // At most `remembered` notifications are kept for their clicks: a bound for a server that never reports
  // them closed.
  explicit DesktopNotifications(GObjectPtr<GDBusConnection> bus, size_t remembered = 10'000);
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  bool show(const NotificationRequest& request) override;
  bool available(std::chrono::milliseconds timeout) override;
  void set_click_handler(std::function<void(const NotificationRequest&)> handler) override;
  uint64_t services_seen() override;
  void set_service_handler(std::function<void()> handler) override;

 private:
  // Shared with the name watch, which may still deliver after it was stopped.
  struct ServiceWatch {
    std::atomic<uint64_t> seen{0};
    std::mutex mutex;  // held while the handler runs
    std::function<void()> handler;
  };

  struct Shown {
    std::string server;  // the unique bus name that showed it
    uint32_t id = 0;
    NotificationRequest request;
  };

  static void on_action_invoked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer self);
  static void on_notification_closed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                     const gchar*, GVariant* parameters, gpointer self);
  static void on_service_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer watch);
  void clicked(std::string_view sender, uint32_t id);
  void closed(std::string_view sender, uint32_t id);

  GObjectPtr<GDBusConnection> bus_;
  const size_t remembered_;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::shared_ptr<ServiceWatch> service_watch_ = std::make_shared<ServiceWatch>();
  guint name_watch_ = 0;
  std::mutex mutex_;
  // Every notification still open on the server, oldest first; forgotten when the server closes it.
  std::deque<Shown> shown_;
  std::function<void(const NotificationRequest&)> handler_;
};

// The body as the server shows it: escaped when it reads markup, so that "<b>" and "&" stay literal.
std::string body_for_server(std::string_view body, bool server_reads_markup);

}  // namespace quillo::gtk
