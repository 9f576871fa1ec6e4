#include <cmath>

#include "notify/request.h"
#include "support/json_read.h"
#include "support/json_write.h"

namespace quillo {
namespace {

constexpr std::string_view kUserInfoKey = "quillo";

std::string_view tag_word(Trigger::Type type) {
  switch (type) {
    case Trigger::Type::date:
      return "date";
    case Trigger::Type::daily:
      return "daily";
    case Trigger::Type::weekly:
      return "weekly";
  }
  return "date";
}

}  // namespace

Json trigger_to_value(const Trigger& trigger) {
  Json out = Json::object();
  out["type"] = tag_word(trigger.type);
  switch (trigger.type) {
    case Trigger::Type::date:
      out["date"] = std::isfinite(trigger.date) ? Json(trigger.date) : Json(nullptr);
      break;
    case Trigger::Type::weekly:
      out["weekday"] = trigger.weekday;
      [[fallthrough]];
    case Trigger::Type::daily:
      out["hour"] = trigger.hour;
      out["minute"] = trigger.minute;
      break;
  }
  return out;
}

Json user_info_for(const Request& request) {
  std::string text;
  append_compact_json(text, Json{{"data", request.data}, {"trigger", trigger_to_value(request.trigger)}});
  return Json{{std::string(kUserInfoKey), text}};
}

std::optional<Request> request_from_notification(const NotificationRequest& notification) {
  if (!notification.user_info.is_object()) return std::nullopt;
  const auto entry = notification.user_info.find(kUserInfoKey);
  if (entry == notification.user_info.end() || !entry->is_string()) return std::nullopt;
  const auto stored = parse_json_strict(entry->get_ref<const std::string&>());
  if (!stored || !stored->is_object()) return std::nullopt;
  const auto trigger_value = stored->find("trigger");
  if (trigger_value == stored->end()) return std::nullopt;
  auto trigger = trigger_from_json(*trigger_value);
  if (!trigger) return std::nullopt;

  Request request;
  request.identifier = notification.identifier;
  request.title = notification.title;
  request.body = notification.body;
  const auto data = stored->find("data");
  request.data = data != stored->end() && data->is_string() ? data->get<std::string>() : "{}";
  request.trigger = *trigger;
  return request;
}

std::vector<Request> requests_from_array(const std::vector<NotificationRequest>& notifications) {
  std::vector<Request> out;
  for (const NotificationRequest& notification : notifications)
    if (auto request = request_from_notification(notification)) out.push_back(std::move(*request));
  return out;
}

}  // namespace quillo
