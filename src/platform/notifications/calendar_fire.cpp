#include "platform/notifications/calendar_fire.h"

#include <ctime>
#include <optional>

namespace quillo {
namespace {

using Clock = std::chrono::system_clock;

// The instant at which the local clock shows year-month-day hour:minute:00, trying both offsets of a
// changeover; none when that wall time does not exist that day.
std::optional<std::time_t> earliest_local_instant(const std::tm& day, int hour, int minute) {
  std::optional<std::time_t> earliest;
  for (const int dst : {0, 1}) {
    std::tm wanted = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = 0;
    wanted.tm_isdst = dst;
    const std::time_t instant = std::mktime(&wanted);
    if (instant == static_cast<std::time_t>(-1)) continue;
    std::tm shown{};
    if (!localtime_r(&instant, &shown)) continue;
    const bool matches = shown.tm_year == day.tm_year && shown.tm_mon == day.tm_mon &&
                         shown.tm_mday == day.tm_mday && shown.tm_hour == hour && shown.tm_min == minute &&
                         shown.tm_sec == 0;
    if (matches && (!earliest || instant < *earliest)) earliest = instant;
  }
  return earliest;
}

std::optional<std::time_t> fire_on_day(const std::tm& day, int hour, int minute) {
  if (auto instant = earliest_local_instant(day, hour, minute)) return instant;
  if (hour < 23) return earliest_local_instant(day, hour + 1, 0);
  return std::nullopt;
}

}  // namespace

Clock::time_point next_calendar_fire(const CalendarTrigger& trigger, Clock::time_point after) {
  const std::time_t start = Clock::to_time_t(after);
  std::tm today{};
  localtime_r(&start, &today);
  // Eight days always hold the next weekly occurrence, whatever the changeovers in between.
  for (int offset = 0; offset <= 8; ++offset) {
    std::tm day{};
    day.tm_year = today.tm_year;
    day.tm_mon = today.tm_mon;
    day.tm_mday = today.tm_mday + offset;
    day.tm_hour = 12;  // noon exists on every day, so the date normalises cleanly
    day.tm_isdst = -1;
    if (std::mktime(&day) == static_cast<std::time_t>(-1)) continue;
    if (trigger.weekday && day.tm_wday + 1 != *trigger.weekday) continue;
    const auto instant = fire_on_day(day, trigger.hour, trigger.minute);
    if (!instant) continue;
    const auto when = Clock::from_time_t(*instant);
    if (when > after) return when;
  }
  // Unreachable with valid hours and minutes; a far date keeps a broken trigger from firing.
  return after + std::chrono::hours(24 * 366);
}

Clock::time_point last_calendar_fire(const CalendarTrigger& trigger, Clock::time_point at) {
  // A weekly trigger fires at least once in any eight days, so the walk takes a handful of steps.
  auto latest = next_calendar_fire(trigger, at - std::chrono::hours(24 * 8));
  for (auto next = next_calendar_fire(trigger, latest); next <= at; next = next_calendar_fire(trigger, next))
    latest = next;
  return latest;
}

}  // namespace quillo
