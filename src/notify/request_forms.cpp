#include <cmath>

#include "notify/request.h"

namespace quillo {
namespace {

using Ordered = nlohmann::ordered_json;

// The record's own field order: `type` first, then the variant's fields as declared.
Ordered trigger_in_field_order(const Trigger& trigger) {
  Ordered out = Ordered::object();
  switch (trigger.type) {
    case Trigger::Type::date:
      out["type"] = "date";
      out["date"] = std::isfinite(trigger.date) ? Ordered(trigger.date) : Ordered(nullptr);
      break;
    case Trigger::Type::daily:
      out["type"] = "daily";
      out["hour"] = trigger.hour;
      out["minute"] = trigger.minute;
      break;
    case Trigger::Type::weekly:
      out["type"] = "weekly";
      out["weekday"] = trigger.weekday;
      out["hour"] = trigger.hour;
      out["minute"] = trigger.minute;
      break;
  }
  return out;
}

}  // namespace

std::string requests_to_list_text(const std::vector<Request>& requests) {
  Ordered list = Ordered::array();
  for (const Request& request : requests) {
    Ordered item = Ordered::object();
    item["identifier"] = request.identifier;
    item["title"] = request.title;
    item["body"] = request.body;
    item["data"] = request.data;
    item["trigger"] = trigger_in_field_order(request.trigger);
    list.push_back(std::move(item));
  }
  return list.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

Json response_payload(const Request& request) {
  return Json{{"body", request.body},
              {"data", request.data},
              {"identifier", request.identifier},
              {"title", request.title},
              {"trigger", trigger_to_value(request.trigger)}};
}

}  // namespace quillo
