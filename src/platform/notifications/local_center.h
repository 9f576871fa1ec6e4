#pragma once
// Quillo's own notification center for a desktop whose notification service shows notifications at once but
// schedules none: it keeps the pending requests in a file, wakes when the next one is due and hands it to
// the service.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/notification_center.h"
#include "platform/notifications/pending_file.h"

namespace quillo {

// The desktop's notification service.
class NotificationPresenter {
 public:
  virtual ~NotificationPresenter() = default;
  // Shows the notification now; false when nothing could show it.
  virtual bool show(const NotificationRequest& request) = 0;
  // Whether a notification service answers within `timeout`.
  virtual bool available(std::chrono::milliseconds timeout) = 0;
  // Called with the request of a notification this presenter showed and the user clicked.
  virtual void set_click_handler(std::function<void(const NotificationRequest&)> handler) = 0;
  // How many times a notification service came onto the bus (the one there when the presenter started
  // listening included): what could not be shown is worth trying again once this has moved.
  virtual uint64_t services_seen() = 0;
  // Called each time services_seen() has moved. The handler is not called any more once this returns, so
  // that its owner may go away; it must not call into the presenter.
  virtual void set_service_handler(std::function<void()> handler) = 0;
};

class LocalNotificationCenter : public NotificationCenter {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Loads the pending requests from `file` (none: kept in memory only). Repeating requests count from now:
  // what they missed while the application was not running is not caught up, but one that came due and was
  // not shown is still due.
  LocalNotificationCenter(std::optional<std::filesystem::path> file,
                          std::shared_ptr<NotificationPresenter> presenter, WallClock wall_clock);
  ~LocalNotificationCenter() override;
  LocalNotificationCenter(const LocalNotificationCenter&) = delete;
  LocalNotificationCenter& operator=(const LocalNotificationCenter&) = delete;

  // Starts the timer thread. It sleeps until the next request is due or a notification service comes, but
  // never longer than `max_wait`, so that a wall-clock jump or a suspended machine is noticed, and a failed
  // save is tried again.
  Result<void> start(std::chrono::milliseconds max_wait = std::chrono::seconds(30));
  // Shows every request due at `now`: a one-shot once, after which it leaves the list; a repeating one at
  // most once per call (occurrences missed while the clock jumped or the machine slept make one), counting
  // its next time from `now`. After the clock was set back, a repeating one fires at its next time from
  // `now` again, except the occurrence it fired last. A request that no service could show stays due, also
  // across restarts, and is tried again only once another service has come onto the bus. Answers when the
  // next request is due, leaving out those that wait for a service.
  std::optional<std::chrono::system_clock::time_point> fire_due(std::chrono::system_clock::time_point now);

  Result<void> add(const NotificationRequest& request) override;
  std::vector<NotificationRequest> pending() override;
  Result<void> remove_pending(const std::vector<std::string>& identifiers) override;
  NotificationAuthorization authorization() override;
  void set_response_handler(std::function<void(const NotificationRequest&)> handler) override;

 private:
  struct Entry {
    ScheduledNotification scheduled;
    // Repeating requests fire at their first time after this instant: when they were added, loaded or last
    // fired, or where the clock was set back to.
    std::chrono::system_clock::time_point counted_from;
    // Repeating requests: the occurrence they fired last, so that a clock set back does not fire it again.
    std::optional<std::chrono::system_clock::time_point> last_fired;
    uint64_t generation = 0;
    // Due but not shown: the presenter's services_seen() when showing it failed. It waits until that moves.
    std::optional<uint64_t> waits_for_service;
  };

  std::chrono::system_clock::time_point due_time(const Entry& entry) const;
  void service_came();
  Result<void> save(const std::vector<Entry>& entries) const;
  // Saves the list as it is in memory; a failure is remembered and tried again at the next change or tick.
  void keep_saved();
  void run_timer(std::chrono::milliseconds max_wait);

  const std::optional<std::filesystem::path> file_;
  const std::shared_ptr<NotificationPresenter> presenter_;
  const WallClock wall_clock_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> entries_;
  uint64_t next_generation_ = 0;
  bool changed_ = false;
  bool unsaved_ = false;  // the file is behind memory, which stays the truth
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace quillo
