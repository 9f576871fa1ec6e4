#pragma once
// The notification center of a run, made when first asked for. What it needs (the session bus, a timer
// thread) may be missing at that moment and come later, so a failed making is tried again when the center
// is asked for next, but at most once per pause, so that a burst of commands does not hammer the bus.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/notification_center.h"

namespace quillo {

class NotificationCenterSlot {
 public:
  using Make = std::function<std::shared_ptr<NotificationCenter>()>;
  using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

  NotificationCenterSlot(Make make, MonotonicClock clock,
                         std::chrono::milliseconds pause = std::chrono::seconds(5));

  // The center; none while it could not be made. Kept once made, for as long as the slot lives.
  std::shared_ptr<NotificationCenter> get();

 private:
  const Make make_;
  const MonotonicClock clock_;
  const std::chrono::milliseconds pause_;
  std::mutex mutex_;
  std::shared_ptr<NotificationCenter> center_;
  std::optional<std::chrono::steady_clock::time_point> last_failure_;
};

}  // namespace quillo
