#include "platform/gtk/desktop_notifications.h"

#include <algorithm>

#include "config/icon.h"
#include "quillo_config.h"

namespace quillo::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 10'000;

struct VariantUnref {
  void operator()(GVariant* value) const {
    if (value) g_variant_unref(value);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// One method call to the service; the reply message, or none when no server answered without an error.
GObjectPtr<GDBusMessage> call_service(GDBusConnection* bus, const char* method, GVariant* parameters,
                                      int timeout_ms) {
  auto message = adopt(g_dbus_message_new_method_call(kService, kPath, kService, method));
  if (parameters) g_dbus_message_set_body(message.get(), parameters);
  GError* raw_error = nullptr;
  auto reply = adopt(g_dbus_connection_send_message_with_reply_sync(
      bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, timeout_ms, nullptr, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply || g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
    return nullptr;
  return reply;
}

bool reads_markup(GDBusConnection* bus) {
  const auto reply = call_service(bus, "GetCapabilities", nullptr, kCallTimeoutMs);
  GVariant* body = reply ? g_dbus_message_get_body(reply.get()) : nullptr;
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) return false;
  const gchar** capabilities = nullptr;
  g_variant_get(body, "(^a&s)", &capabilities);
  bool markup = false;
  for (const gchar** c = capabilities; c && *c; ++c)
    markup = markup || g_strcmp0(*c, "body-markup") == 0;
  g_free(capabilities);
  return markup;
}

GVariant* icon_hint() {
  const auto pixels = config::default_window_icon();
  const int size = config::default_window_icon_size;
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
  return g_variant_new("(iiibii@ay)", size, size, size * 4, TRUE, 8, 4, bytes);
}

GVariant* notify_parameters(const NotificationRequest& request, bool markup) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  g_variant_builder_add(&hints, "{sv}", "image-data", icon_hint());
  const std::string body = body_for_server(request.body, markup);
  const std::string name(config::product_name);
  return g_variant_new("(susssasa{sv}i)", name.c_str(), 0u, "", request.title.c_str(), body.c_str(), &actions,
                       &hints, -1);
}

}  // namespace

std::string body_for_server(std::string_view body, bool server_reads_markup) {
  if (!server_reads_markup) return std::string(body);
  std::string out;
  out.reserve(body.size());
  for (const char c : body) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

DesktopNotifications::DesktopNotifications(GObjectPtr<GDBusConnection> bus, size_t remembered)
    : bus_(std::move(bus)), remembered_(std::max<size_t>(remembered, 1)) {
  action_subscription_ =
      g_dbus_connection_signal_subscribe(bus_.get(), kService, kService, "ActionInvoked", kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, this, nullptr);
  closed_subscription_ =
      g_dbus_connection_signal_subscribe(bus_.get(), kService, kService, "NotificationClosed", kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, this, nullptr);
  name_watch_ = g_bus_watch_name_on_connection(
      bus_.get(), kService, G_BUS_NAME_WATCHER_FLAGS_NONE, on_service_appeared, nullptr,
      std::make_unique<std::shared_ptr<ServiceWatch>>(service_watch_).release(),
      [](gpointer watch) { delete static_cast<std::shared_ptr<ServiceWatch>*>(watch); });
}

DesktopNotifications::~DesktopNotifications() {
  if (name_watch_) g_bus_unwatch_name(name_watch_);
  if (action_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
  if (closed_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
}

bool DesktopNotifications::show(const NotificationRequest& request) {
  const bool markup = reads_markup(bus_.get());
  const auto reply = call_service(bus_.get(), "Notify", notify_parameters(request, markup), kCallTimeoutMs);
  GVariant* body = reply ? g_dbus_message_get_body(reply.get()) : nullptr;
  const char* server = reply ? g_dbus_message_get_sender(reply.get()) : nullptr;
  if (!body || !server || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return false;
  uint32_t id = 0;
  g_variant_get(body, "(u)", &id);
  std::lock_guard lock(mutex_);
  std::erase_if(shown_, [&](const Shown& s) { return s.server == server && s.id == id; });
  shown_.push_back(Shown{server, id, request});
  if (shown_.size() > remembered_) shown_.pop_front();
  return true;
}

bool DesktopNotifications::available(std::chrono::milliseconds timeout) {
  return call_service(bus_.get(), "GetServerInformation", nullptr, static_cast<int>(timeout.count())) !=
         nullptr;
}

void DesktopNotifications::set_click_handler(std::function<void(const NotificationRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

uint64_t DesktopNotifications::services_seen() {
  return service_watch_->seen.load();
}

void DesktopNotifications::set_service_handler(std::function<void()> handler) {
  std::lock_guard lock(service_watch_->mutex);
  service_watch_->handler = std::move(handler);
}

void DesktopNotifications::on_service_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer watch) {
  ServiceWatch& service = **static_cast<std::shared_ptr<ServiceWatch>*>(watch);
  ++service.seen;
  std::lock_guard lock(service.mutex);
  if (service.handler) service.handler();
}

void DesktopNotifications::on_action_invoked(GDBusConnection*, const gchar* sender, const gchar*,
                                             const gchar*, const gchar*, GVariant* parameters,
                                             gpointer self) {
  if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  uint32_t id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  static_cast<DesktopNotifications*>(self)->clicked(sender, id);
}

void DesktopNotifications::on_notification_closed(GDBusConnection*, const gchar* sender, const gchar*,
                                                  const gchar*, const gchar*, GVariant* parameters,
                                                  gpointer self) {
  if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  uint32_t id = 0;
  uint32_t reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  static_cast<DesktopNotifications*>(self)->closed(sender, id);
}

void DesktopNotifications::closed(std::string_view sender, uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(shown_, [&](const Shown& s) { return s.server == sender && s.id == id; });
}

void DesktopNotifications::clicked(std::string_view sender, uint32_t id) {
  std::function<void(const NotificationRequest&)> handler;
  std::optional<NotificationRequest> request;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(shown_.begin(), shown_.end(),
                                 [&](const Shown& s) { return s.server == sender && s.id == id; });
    if (it == shown_.end()) return;
    request = it->request;
    handler = handler_;
  }
  if (handler) handler(*request);
}

}  // namespace quillo::gtk
