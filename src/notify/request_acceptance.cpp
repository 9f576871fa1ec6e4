#include <cmath>

#include "notify/request.h"
#include "support/utf8.h"

namespace quillo {

double current_time_ms(WallTime now) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0.0 : static_cast<double>(ms);
}

bool validate_request(const Request& request, double now_ms) {
  if (request.identifier.empty()) return false;
  if (utf8_length(request.identifier) > 200) return false;
  if (utf8_length(request.title) > 200) return false;
  if (utf8_length(request.body) > 1000) return false;
  if (request.data.size() > 4000) return false;
  const Trigger& trigger = request.trigger;
  switch (trigger.type) {
    case Trigger::Type::date:
      return std::isfinite(trigger.date) && trigger.date > now_ms;
    case Trigger::Type::daily:
      return trigger.hour < 24 && trigger.minute < 60;
    case Trigger::Type::weekly:
      return trigger.weekday >= 1 && trigger.weekday <= 7 && trigger.hour <= 23 && trigger.minute < 60;
  }
  return false;
}

}  // namespace quillo
