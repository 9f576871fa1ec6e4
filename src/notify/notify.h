#pragma once
// Notifications for the web app: the commands, the delegate that turns a click into a response, and the
// parked response.

#include <optional>
#include <vector>

#include "app/command.h"

namespace quillo {

// notify_schedule, notify_list, notify_cancel, notify_permission, notify_request_permission,
// notify_open_settings (asynchronous) and notify_take_response.
std::vector<Command> notify_commands();

// Setup: fills the application handle slot, then makes the delegate the notification center's response
// handler when there is a center.
void install_notification_delegate(App& app);
// Main thread: brings window `main` forward, then dispatches `notification_response` when the web app is
// ready, or parks the payload (replacing an older one) when it is not.
void deliver_notification_response(App& app, const Json& payload);
// Takes the parked payload out of its slot.
std::optional<Json> take_parked_response(App& app);
// `web_ready`'s handover: a parked payload is delivered now.
void hand_over_parked_response(App& app);

}  // namespace quillo
