#include "app/dispatch_channel.h"
#include "app/windows.h"
#include "notify/notify.h"
#include "notify/notify_state.h"
#include "notify/request.h"
#include "state/app_state.h"

namespace quillo {
namespace {

// The delegate's answer to a click, on whatever thread the center calls it: only read, build and post.
void did_receive_notification_response(const std::shared_ptr<NotifyState>& notify,
                                       const NotificationRequest& notification) {
  const auto request = request_from_notification(notification);
  if (!request) return;
  std::shared_ptr<App> app;
  if (auto slot = notify->app_handle_slot.lock(); *slot) app = (*slot)->lock();
  if (!app) return;
  Platform& platform = app->platform;
  platform.run_on_main_thread([app = std::move(app), payload = response_payload(*request)] {
    deliver_notification_response(*app, payload);
  });
}

}  // namespace

std::shared_ptr<NotificationCenter> notification_center(Platform& platform,
                                                        const std::shared_ptr<NotifyState>& notify) {
  auto center = platform.notification_center();
  if (!center || !notify) return center;
  auto attached = notify->delegate_center.lock();
  if (attached->lock() == center) return center;
  *attached = center;
  center->set_response_handler([notify](const NotificationRequest& notification) {
    did_receive_notification_response(notify, notification);
  });
  return center;
}

void install_notification_delegate(App& app) {
  if (!app.notify) app.notify = std::make_shared<NotifyState>();
  if (auto slot = app.notify->app_handle_slot.lock(); !*slot) *slot = app.weak_from_this();
  (void)notification_center(app.platform, app.notify);
}

void deliver_notification_response(App& app, const Json& payload) {
  show_main_window(app);
  if (app.state && app.state->page_ready.load() && app.platform.window_exists(kMainWindow)) {
    dispatch_to_web_app(app, "notification_response", payload);
    return;
  }
  if (!app.notify) return;
  *app.notify->parked_response.lock() = payload;
}

std::optional<Json> take_parked_response(App& app) {
  if (!app.notify) return std::nullopt;
  auto parked = app.notify->parked_response.lock();
  return std::exchange(*parked, std::nullopt);
}

void hand_over_parked_response(App& app) {
  if (auto payload = take_parked_response(app)) deliver_notification_response(app, *payload);
}

}  // namespace quillo
