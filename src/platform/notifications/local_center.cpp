#include "platform/notifications/local_center.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "platform/notifications/calendar_fire.h"

namespace quillo {
namespace {

using Clock = std::chrono::system_clock;

double to_ms(Clock::time_point time) {
  return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

Clock::time_point from_ms(double ms) {
  // Far dates are clamped so that the conversion cannot overflow.
  constexpr double limit = 8.0e15;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(std::clamp(ms, -limit, limit))));
}

bool is_one_shot(const ScheduledNotification& scheduled) {
  return std::holds_alternative<IntervalTrigger>(scheduled.request.trigger);
}

}  // namespace

LocalNotificationCenter::LocalNotificationCenter(std::optional<std::filesystem::path> file,
                                                 std::shared_ptr<NotificationPresenter> presenter,
                                                 WallClock wall_clock)
    : file_(std::move(file)), presenter_(std::move(presenter)), wall_clock_(std::move(wall_clock)) {
  if (!file_) return;
  const auto loaded_at = wall_clock_();
  for (ScheduledNotification& scheduled : load_pending_file(*file_))
    entries_.push_back(Entry{std::move(scheduled), loaded_at, next_generation_++});
}

LocalNotificationCenter::~LocalNotificationCenter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

Result<void> LocalNotificationCenter::start(std::chrono::milliseconds max_wait) {
  try {
    timer_ = std::thread([this, max_wait] { run_timer(max_wait); });
  } catch (const std::system_error& error) {
    return make_error(error.what());
  }
  return {};
}

void LocalNotificationCenter::run_timer(std::chrono::milliseconds max_wait) {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    changed_ = false;
    lock.unlock();
    const auto next = fire_due(wall_clock_());
    lock.lock();
    if (stopping_) break;
    if (changed_) continue;
    auto wait = max_wait;
    if (next) {
      const auto until = std::chrono::ceil<std::chrono::milliseconds>(*next - wall_clock_());
      wait = std::clamp(until, std::chrono::milliseconds(0), max_wait);
    }
    wake_.wait_for(lock, wait, [this] { return stopping_ || changed_; });
  }
}

Clock::time_point LocalNotificationCenter::due_time(const Entry& entry) const {
  if (is_one_shot(entry.scheduled)) return from_ms(entry.scheduled.fire_at_ms);
  return next_calendar_fire(std::get<CalendarTrigger>(entry.scheduled.request.trigger), entry.counted_from);
}

Result<void> LocalNotificationCenter::save(const std::vector<Entry>& entries) const {
  if (!file_) return {};
  std::vector<ScheduledNotification> pending;
  pending.reserve(entries.size());
  for (const Entry& entry : entries)
    pending.push_back(entry.scheduled);
  return save_pending_file(*file_, pending);
}

std::optional<Clock::time_point> LocalNotificationCenter::fire_due(Clock::time_point now) {
  tzset();  // the user may have changed the time zone since the last wake
  struct Due {
    NotificationRequest request;
    uint64_t generation;
    bool one_shot;
  };
  std::vector<Due> due;
  {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      if (due_time(entry) > now) continue;
      const bool one_shot = is_one_shot(entry.scheduled);
      if (!one_shot) entry.counted_from = std::max(entry.counted_from, now);
      due.push_back(Due{entry.scheduled.request, entry.generation, one_shot});
    }
  }
  // Shown outside the lock: the service may take its time, and adds must not wait for it.
  for (const Due& item : due)
    presenter_->show(item.request);

  std::lock_guard lock(mutex_);
  const auto fired_once = [&](const Entry& entry) {
    return std::any_of(due.begin(), due.end(),
                       [&](const Due& item) { return item.one_shot && item.generation == entry.generation; });
  };
  if (std::any_of(entries_.begin(), entries_.end(), fired_once)) {
    std::vector<Entry> left;
    for (Entry& entry : entries_)
      if (!fired_once(entry)) left.push_back(std::move(entry));
    entries_ = std::move(left);
    (void)save(entries_);  // on failure the one-shot comes back once at the next start
  }
  std::optional<Clock::time_point> next;
  for (const Entry& entry : entries_) {
    const auto when = due_time(entry);
    if (!next || when < *next) next = when;
  }
  return next;
}

Result<void> LocalNotificationCenter::add(const NotificationRequest& request) {
  const auto now = wall_clock_();
  Entry entry{ScheduledNotification{request, 0}, now, 0};
  if (const auto* interval = std::get_if<IntervalTrigger>(&request.trigger))
    entry.scheduled.fire_at_ms = to_ms(now) + interval->seconds * 1000.0;
  {
    std::lock_guard lock(mutex_);
    entry.generation = next_generation_++;
    std::vector<Entry> updated = entries_;
    const auto same = std::find_if(updated.begin(), updated.end(), [&](const Entry& e) {
      return e.scheduled.request.identifier == request.identifier;
    });
    if (same != updated.end())
      *same = std::move(entry);
    else
      updated.push_back(std::move(entry));
    if (auto saved = save(updated); !saved) return saved;
    entries_ = std::move(updated);
    changed_ = true;
  }
  wake_.notify_all();
  return {};
}

std::vector<NotificationRequest> LocalNotificationCenter::pending() {
  std::lock_guard lock(mutex_);
  std::vector<NotificationRequest> out;
  out.reserve(entries_.size());
  for (const Entry& entry : entries_)
    out.push_back(entry.scheduled.request);
  return out;
}

void LocalNotificationCenter::remove_pending(const std::vector<std::string>& identifiers) {
  {
    std::lock_guard lock(mutex_);
    const auto removed = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      return std::find(identifiers.begin(), identifiers.end(), entry.scheduled.request.identifier) !=
             identifiers.end();
    });
    if (removed == entries_.end()) return;
    entries_.erase(removed, entries_.end());
    (void)save(entries_);
    changed_ = true;
  }
  wake_.notify_all();
}

NotificationAuthorization LocalNotificationCenter::authorization() {
  return presenter_->available(std::chrono::seconds(10)) ? NotificationAuthorization::authorized
                                                         : NotificationAuthorization::denied;
}

void LocalNotificationCenter::set_response_handler(std::function<void(const NotificationRequest&)> handler) {
  presenter_->set_click_handler(std::move(handler));
}

}  // namespace quillo
