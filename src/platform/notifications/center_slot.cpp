#include "platform/notifications/center_slot.h"

namespace quillo {

NotificationCenterSlot::NotificationCenterSlot(Make make, MonotonicClock clock,
                                               std::chrono::milliseconds pause)
    : make_(std::move(make)), clock_(std::move(clock)), pause_(pause) {}

std::shared_ptr<NotificationCenter> NotificationCenterSlot::get() {
  std::lock_guard lock(mutex_);
  if (center_) return center_;
  if (last_failure_ && clock_() - *last_failure_ < pause_) return nullptr;
  center_ = make_();
  // Counted from the end of the try: making can itself take a while when the bus does not answer.
  if (!center_) last_failure_ = clock_();
  return center_;
}

}  // namespace quillo
