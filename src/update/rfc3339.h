#pragma once
// The date and time form of a manifest's `pub_date`.

#include <string_view>

namespace quillo {

// "2025-01-31T12:00:00Z": a four-digit year, month 01-12, day 01-31, "T", "t" or a space, hour 00-23, minute
// 00-59, second 00-60, optional fractions of any length, then "Z", "z" or a numeric offset (+hh:mm, -hh:mm).
// The day is not checked against the month. One pass, no recursion: the text comes from an update host.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace quillo
