#pragma once
// The desktop's notification center: it keeps the requests that wait for their time, shows each one when it
// is due, and reports the user's click on one it showed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace quillo {

// Fires once, `seconds` after the request was added.
struct IntervalTrigger {
  double seconds = 0;
};

// Fires at every local hour:minute, on every day or on one weekday (1 = Sunday ... 7 = Saturday), in the
// user's time zone as it is at that moment.
struct CalendarTrigger {
  std::optional<uint8_t> weekday;
  uint8_t hour = 0;
  uint8_t minute = 0;
};

using NotificationTrigger = std::variant<IntervalTrigger, CalendarTrigger>;

struct NotificationRequest {
  std::string identifier;
  std::string title;
  std::string body;
  // What the adder stored with the request, handed back unchanged: a JSON object.
  nlohmann::json user_info = nlohmann::json::object();
  NotificationTrigger trigger;
};

enum class NotificationAuthorization { not_determined, denied, authorized };

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;

  // Adds a request, replacing a pending one with the same identifier. Answers once the request is kept.
  virtual Result<void> add(const NotificationRequest& request) = 0;
  // The requests that wait to fire, repeating ones included.
  virtual std::vector<NotificationRequest> pending() = 0;
  // Removes the pending requests with these identifiers; unknown ones are ignored. Answers once the removal
  // is kept; when it cannot be kept, nothing is removed.
  virtual Result<void> remove_pending(const std::vector<std::string>& identifiers) = 0;
  // Whether notifications may be shown. May block for a few seconds.
  virtual NotificationAuthorization authorization() = 0;
  // The delegate: called with the request of every shown notification that the user clicks. Set once, before
  // any click can arrive; called on the main thread.
  virtual void set_response_handler(std::function<void(const NotificationRequest&)> handler) = 0;
};

}  // namespace quillo
