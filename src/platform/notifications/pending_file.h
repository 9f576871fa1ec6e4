#pragma once
// "notifications.json": the requests that wait to fire, kept across runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notification_center.h"
#include "support/result.h"

namespace quillo {

struct ScheduledNotification {
  NotificationRequest request;
  // Interval triggers only: the wall-clock instant it fires, in milliseconds since the Unix epoch.
  double fire_at_ms = 0;
  // Calendar triggers only: the occurrence that came due while no notification service could show it, in
  // milliseconds since the Unix epoch. Such a request is due until a service shows it.
  std::optional<double> due_unshown_ms;
};

// One compact JSON array, one object per request.
std::string pending_to_text(const std::vector<ScheduledNotification>& pending);
// Fails on anything but such an array: a wrong type, a missing field, a trigger out of range. The user info
// is kept as it stands, whatever it holds.
Result<std::vector<ScheduledNotification>> pending_from_text(std::string_view text);

// Reads the file; none there gives an empty list. An unreadable file is moved to "<file>.corrupt" so that
// the next save cannot destroy it.
std::vector<ScheduledNotification> load_pending_file(const std::filesystem::path& path);
// Writes "<file>.tmp", flushes it, renames it over the file and flushes the directory.
Result<void> save_pending_file(const std::filesystem::path& path,
                               const std::vector<ScheduledNotification>& pending);

}  // namespace quillo
