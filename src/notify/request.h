#pragma once
// One notification as the web app sees it, when it fires, and the forms in which it travels: the
// `request` argument, the user info kept with it, the `notify_list` answer and the response payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notification_center.h"
#include "platform/platform.h"

namespace quillo {

struct Trigger {
  enum class Type : uint8_t { date = 0, daily = 1, weekly = 2 };
  Type type = Type::date;
  double date = 0;      // date: milliseconds since the Unix epoch
  uint8_t weekday = 0;  // weekly: 1 = Sunday ... 7 = Saturday
  uint8_t hour = 0;     // daily and weekly
  uint8_t minute = 0;
};

struct Request {
  std::string identifier;
  std::string title;
  std::string body;
  std::string data;  // the web app's opaque text
  Trigger trigger;
};

// Decoding, as an object or as an array of the fields in order. The error is the reason.
Result<Request> request_from_json(const Json& value);
Result<Trigger> trigger_from_json(const Json& value);

// The wall clock as whole milliseconds since the Unix epoch, 0 before 1970.
double current_time_ms(WallTime now);
// The acceptance rule of `notify_schedule`.
bool validate_request(const Request& request, double now_ms);

// {"type": ..., and the variant's fields}, keys in byte order; a date that is not finite becomes null.
Json trigger_to_value(const Trigger& trigger);
// The user info kept with every scheduled notification: {"quillo": compact {"data":...,"trigger":{...}}}.
Json user_info_for(const Request& request);
// The request a notification of the center stands for; none for one that Quillo did not schedule or whose
// user info is damaged.
std::optional<Request> request_from_notification(const NotificationRequest& notification);
// The requests of those that convert, in order.
std::vector<Request> requests_from_array(const std::vector<NotificationRequest>& notifications);

// The `notify_list` answer: compact, members in field order, trigger `type` first.
std::string requests_to_list_text(const std::vector<Request>& requests);
// The `notification_response` payload: keys in byte order.
Json response_payload(const Request& request);

}  // namespace quillo
