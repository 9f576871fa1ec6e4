#pragma once
// An in-memory notification center: keeps what the application adds, and lets a test fire a request and
// click a shown notification.

#include <mutex>
#include <string_view>

#include "platform/notification_center.h"

namespace quillo::testing {

class FakeNotificationCenter : public NotificationCenter {
 public:
  Result<void> add(const NotificationRequest& request) override;
  std::vector<NotificationRequest> pending() override;
  Result<void> remove_pending(const std::vector<std::string>& identifiers) override;
  NotificationAuthorization authorization() override;
  void set_response_handler(std::function<void(const NotificationRequest&)> handler) override;

  // Shows the pending request `identifier`; a one-shot leaves the pending list. False when none is pending.
  bool fire(std::string_view identifier);
  // The user clicks a shown notification (the delegate runs on the calling thread, the test's main thread).
  void click(const NotificationRequest& shown);
  // Clicks the latest shown notification with this identifier.
  void click(std::string_view identifier);

  mutable std::mutex mutex;                   // guards everything below
  std::vector<NotificationRequest> requests;  // pending, in order
  std::vector<NotificationRequest> shown;
  std::vector<std::vector<std::string>> removals;  // every remove_pending call
  size_t adds = 0;
  bool add_fails = false;
  bool remove_fails = false;  // a removal that cannot be kept removes nothing
  NotificationAuthorization status = NotificationAuthorization::authorized;
  std::function<void(const NotificationRequest&)> handler;
};

}  // namespace quillo::testing
