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

// A clock set back before the instant a repeating request counts from: its next time is the next one from
// `now`, unless that is the very occurrence it fired before the clock went back.
void count_from_clock_set_back(const CalendarTrigger& trigger, Clock::time_point now,
                               Clock::time_point& counted_from,
                               const std::optional<Clock::time_point>& last_fired) {
  if (now >= counted_from) return;
  counted_from = now;
  if (last_fired && next_calendar_fire(trigger, now) == *last_fired) counted_from = *last_fired;
}

}  // namespace

LocalNotificationCenter::LocalNotificationCenter(std::optional<std::filesystem::path> file,
                                                 std::shared_ptr<NotificationPresenter> presenter,
                                                 WallClock wall_clock)
    : file_(std::move(file)), presenter_(std::move(presenter)), wall_clock_(std::move(wall_clock)) {
  presenter_->set_service_handler([this] { service_came(); });
  if (!file_) return;
  const auto loaded_at = wall_clock_();
  for (ScheduledNotification& scheduled : load_pending_file(*file_))
    entries_.push_back(
        Entry{std::move(scheduled), loaded_at, std::nullopt, next_generation_++, std::nullopt});
}

LocalNotificationCenter::~LocalNotificationCenter() {
  presenter_->set_service_handler(nullptr);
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
  if (entry.scheduled.due_unshown_ms) return from_ms(*entry.scheduled.due_unshown_ms);
  return next_calendar_fire(std::get<CalendarTrigger>(entry.scheduled.request.trigger), entry.counted_from);
}

void LocalNotificationCenter::service_came() {
  {
    std::lock_guard lock(mutex_);
    changed_ = true;
  }
  wake_.notify_all();
}

Result<void> LocalNotificationCenter::save(const std::vector<Entry>& entries) const {
  if (!file_) return {};
  std::vector<ScheduledNotification> pending;
  pending.reserve(entries.size());
  for (const Entry& entry : entries)
    pending.push_back(entry.scheduled);
  return save_pending_file(*file_, pending);
}

void LocalNotificationCenter::keep_saved() {
  unsaved_ = !save(entries_).ok();
}

std::optional<Clock::time_point> LocalNotificationCenter::fire_due(Clock::time_point now) {
  tzset();  // the user may have changed the time zone since the last wake
  // Read before anything is shown: a service that comes while a show fails moves it past what is noted.
  const uint64_t services = presenter_->services_seen();
  const auto waits = [&](const Entry& entry) { return entry.waits_for_service == services; };
  struct Due {
    NotificationRequest request;
    uint64_t generation;
    bool shown = false;
  };
  std::vector<Due> due;
  {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      const auto* calendar = std::get_if<CalendarTrigger>(&entry.scheduled.request.trigger);
      if (calendar && !entry.scheduled.due_unshown_ms)
        count_from_clock_set_back(*calendar, now, entry.counted_from, entry.last_fired);
      if (due_time(entry) > now || waits(entry)) continue;
      due.push_back(Due{entry.scheduled.request, entry.generation});
    }
  }
  // Shown outside the lock: the service may take its time, and adds must not wait for it.
  for (Due& item : due)
    item.shown = presenter_->show(item.request);

  std::lock_guard lock(mutex_);
  bool saving = unsaved_;
  std::vector<Entry> left;
  for (Entry& entry : entries_) {
    const auto item =
        std::find_if(due.begin(), due.end(), [&](const Due& d) { return d.generation == entry.generation; });
    if (item == due.end()) {
      left.push_back(std::move(entry));
      continue;
    }
    const auto* calendar = std::get_if<CalendarTrigger>(&entry.scheduled.request.trigger);
    if (!item->shown) {
      entry.waits_for_service = services;
      if (calendar && !entry.scheduled.due_unshown_ms) {
        entry.scheduled.due_unshown_ms = to_ms(due_time(entry));
        saving = true;
      }
      left.push_back(std::move(entry));
    } else if (calendar) {
      entry.counted_from = now;
      entry.last_fired = last_calendar_fire(*calendar, now);
      entry.waits_for_service.reset();
      saving = saving || entry.scheduled.due_unshown_ms;
      entry.scheduled.due_unshown_ms.reset();
      left.push_back(std::move(entry));
    } else {
      saving = true;  // a one-shot that was shown leaves the list
    }
  }
  entries_ = std::move(left);
  if (saving) keep_saved();
  std::optional<Clock::time_point> next;
  for (const Entry& entry : entries_) {
    if (waits(entry)) continue;
    const auto when = due_time(entry);
    if (!next || when < *next) next = when;
  }
  return next;
}

Result<void> LocalNotificationCenter::add(const NotificationRequest& request) {
  const auto now = wall_clock_();
  Entry entry{ScheduledNotification{request, 0, std::nullopt}, now, std::nullopt, 0, std::nullopt};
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
    unsaved_ = false;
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

Result<void> LocalNotificationCenter::remove_pending(const std::vector<std::string>& identifiers) {
  {
    std::lock_guard lock(mutex_);
    const auto named = [&](const Entry& entry) {
      return std::find(identifiers.begin(), identifiers.end(), entry.scheduled.request.identifier) !=
             identifiers.end();
    };
    if (std::none_of(entries_.begin(), entries_.end(), named)) {
      if (unsaved_) keep_saved();
      return {};
    }
    // Refused unless it is kept: a removal only in memory would bring the request back at the next start.
    std::vector<Entry> left;
    for (const Entry& entry : entries_)
      if (!named(entry)) left.push_back(entry);
    if (auto saved = save(left); !saved) return saved;
    entries_ = std::move(left);
    unsaved_ = false;
    changed_ = true;
  }
  wake_.notify_all();
  return {};
}

NotificationAuthorization LocalNotificationCenter::authorization() {
  return presenter_->available(std::chrono::seconds(10)) ? NotificationAuthorization::authorized
                                                         : NotificationAuthorization::denied;
}

void LocalNotificationCenter::set_response_handler(std::function<void(const NotificationRequest&)> handler) {
  presenter_->set_click_handler(std::move(handler));
}

}  // namespace quillo
