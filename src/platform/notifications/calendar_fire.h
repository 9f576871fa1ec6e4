#pragma once
// When a repeating notification fires next, in the local time zone as the C library sees it now.

#include <chrono>

#include "platform/notification_center.h"

namespace quillo {

// The first instant strictly after `after` at which the local clock shows the trigger's hour:minute:00 (on
// its weekday, when it has one). When that wall time occurs twice (clocks go back) the earlier one counts;
// when it does not occur at all (clocks go forward) the next full hour of that day stands in for it.
std::chrono::system_clock::time_point next_calendar_fire(const CalendarTrigger& trigger,
                                                         std::chrono::system_clock::time_point after);
// The latest instant at or before `at` at which the trigger fires: the occurrence that is "now" at `at`.
std::chrono::system_clock::time_point last_calendar_fire(const CalendarTrigger& trigger,
                                                         std::chrono::system_clock::time_point at);

}  // namespace quillo
