#pragma once
// What the notification subsystem keeps for the whole run.

#include <memory>
#include <optional>

#include "app/app.h"
#include "support/guarded.h"

namespace quillo {

struct NotifyState {
  // The application handle slot: set once by setup, then only read. Weak, because the application owns
  // this state.
  Guarded<std::optional<std::weak_ptr<App>>> app_handle_slot;
  // The latest response that could not be dispatched because the web app was not ready.
  Guarded<std::optional<Json>> parked_response;
  // The center whose responses the delegate receives.
  Guarded<std::weak_ptr<NotificationCenter>> delegate_center;
};

// The notification center, asked afresh; a center that was not there at setup gets the delegate now, so
// that its notifications' clicks reach the web app too. `notify` may be none (no setup ran).
std::shared_ptr<NotificationCenter> notification_center(Platform& platform,
                                                        const std::shared_ptr<NotifyState>& notify);

}  // namespace quillo
