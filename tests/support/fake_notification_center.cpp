#include "support/fake_notification_center.h"

#include <algorithm>

namespace quillo::testing {

Result<void> FakeNotificationCenter::add(const NotificationRequest& request) {
  std::lock_guard lock(mutex);
  ++adds;
  if (add_fails) return make_error("the center refused the request");
  const auto same = std::find_if(requests.begin(), requests.end(), [&](const NotificationRequest& r) {
    return r.identifier == request.identifier;
  });
  if (same != requests.end())
    *same = request;
  else
    requests.push_back(request);
  return {};
}

std::vector<NotificationRequest> FakeNotificationCenter::pending() {
  std::lock_guard lock(mutex);
  return requests;
}

Result<void> FakeNotificationCenter::remove_pending(const std::vector<std::string>& identifiers) {
  std::lock_guard lock(mutex);
  removals.push_back(identifiers);
  if (remove_fails) return make_error("the removal could not be kept");
  std::erase_if(requests, [&](const NotificationRequest& r) {
    return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
  });
  return {};
}

NotificationAuthorization FakeNotificationCenter::authorization() {
  std::lock_guard lock(mutex);
  return status;
}

void FakeNotificationCenter::set_response_handler(std::function<void(const NotificationRequest&)> h) {
  std::lock_guard lock(mutex);
  handler = std::move(h);
}

bool FakeNotificationCenter::fire(std::string_view identifier) {
  std::lock_guard lock(mutex);
  const auto it = std::find_if(requests.begin(), requests.end(),
                               [&](const NotificationRequest& r) { return r.identifier == identifier; });
  if (it == requests.end()) return false;
  shown.push_back(*it);
  if (std::holds_alternative<IntervalTrigger>(it->trigger)) requests.erase(it);
  return true;
}

void FakeNotificationCenter::click(const NotificationRequest& notification) {
  std::function<void(const NotificationRequest&)> delegate;
  {
    std::lock_guard lock(mutex);
    delegate = handler;
  }
  if (delegate) delegate(notification);
}

void FakeNotificationCenter::click(std::string_view identifier) {
  std::optional<NotificationRequest> latest;
  {
    std::lock_guard lock(mutex);
    for (const NotificationRequest& r : shown)
      if (r.identifier == identifier) latest = r;
  }
  if (latest) click(*latest);
}

}  // namespace quillo::testing
