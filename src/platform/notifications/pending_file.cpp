#include "platform/notifications/pending_file.h"

#include <cmath>

#include "support/durable_file.h"
#include "support/json_read.h"
#include "support/json_write.h"
#include "support/keep_aside.h"
#include "support/regular_file.h"

namespace quillo {

namespace {
// Far above what the web app can schedule; a bigger file is not one Quillo wrote.
constexpr size_t kMaxPendingFileBytes = 64 * 1024 * 1024;
}  // namespace
namespace {

using Json = nlohmann::json;

Json trigger_to_json(const ScheduledNotification& entry) {
  if (const auto* interval = std::get_if<IntervalTrigger>(&entry.request.trigger))
    return Json{{"type", "interval"}, {"seconds", interval->seconds}, {"fire_at", entry.fire_at_ms}};
  const auto& calendar = std::get<CalendarTrigger>(entry.request.trigger);
  Json out{{"type", "calendar"}, {"hour", calendar.hour}, {"minute", calendar.minute}};
  if (calendar.weekday) out["weekday"] = *calendar.weekday;
  if (entry.due_unshown_ms) out["due_unshown"] = *entry.due_unshown_ms;
  return out;
}

Result<uint8_t> small_field(const Json& object, std::string_view key, unsigned low, unsigned high) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return make_error("bad " + std::string(key));
  const uint64_t value = it->get<uint64_t>();
  if (value < low || value > high) return make_error("bad " + std::string(key));
  return static_cast<uint8_t>(value);
}

Result<void> read_trigger(const Json& value, ScheduledNotification& entry) {
  if (!value.is_object()) return make_error("bad trigger");
  const auto type_field = value.find("type");
  const std::string type =
      type_field != value.end() && type_field->is_string() ? type_field->get<std::string>() : "";
  if (type == "interval") {
    const auto seconds = value.find("seconds");
    const auto fire_at = value.find("fire_at");
    if (seconds == value.end() || !seconds->is_number() || fire_at == value.end() || !fire_at->is_number())
      return make_error("bad interval trigger");
    entry.request.trigger = IntervalTrigger{seconds->get<double>()};
    entry.fire_at_ms = fire_at->get<double>();
    if (!std::isfinite(entry.fire_at_ms)) return make_error("bad interval trigger");
    return {};
  }
  if (type == "calendar") {
    CalendarTrigger calendar;
    auto hour = small_field(value, "hour", 0, 23);
    auto minute = small_field(value, "minute", 0, 59);
    if (!hour || !minute) return make_error("bad calendar trigger");
    calendar.hour = *hour;
    calendar.minute = *minute;
    if (value.contains("weekday")) {
      auto weekday = small_field(value, "weekday", 1, 7);
      if (!weekday) return make_error("bad calendar trigger");
      calendar.weekday = *weekday;
    }
    if (const auto due = value.find("due_unshown"); due != value.end()) {
      if (!due->is_number() || !std::isfinite(due->get<double>())) return make_error("bad calendar trigger");
      entry.due_unshown_ms = due->get<double>();
    }
    entry.request.trigger = calendar;
    return {};
  }
  return make_error("bad trigger type");
}

Result<ScheduledNotification> read_entry(const Json& value) {
  ScheduledNotification entry;
  FieldReader fields(value, "a notification");
  fields.required("identifier", entry.request.identifier);
  fields.required("title", entry.request.title);
  fields.required("body", entry.request.body);
  if (auto read = fields.finish(); !read) return Error{read.error()};
  if (const auto info = value.find("user_info"); info != value.end()) entry.request.user_info = *info;
  const auto trigger = value.find("trigger");
  if (trigger == value.end()) return make_error("missing field `trigger`");
  if (auto read = read_trigger(*trigger, entry); !read) return Error{read.error()};
  return entry;
}

}  // namespace

std::string pending_to_text(const std::vector<ScheduledNotification>& pending) {
  Json list = Json::array();
  for (const ScheduledNotification& entry : pending)
    list.push_back(Json{{"identifier", entry.request.identifier},
                        {"title", entry.request.title},
                        {"body", entry.request.body},
                        {"user_info", entry.request.user_info},
                        {"trigger", trigger_to_json(entry)}});
  std::string text;
  append_compact_json(text, list);
  return text;
}

Result<std::vector<ScheduledNotification>> pending_from_text(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return Error{parsed.error()};
  if (!parsed->is_array()) return make_error("not a list of notifications");
  std::vector<ScheduledNotification> pending;
  pending.reserve(parsed->size());
  for (const Json& value : *parsed) {
    auto entry = read_entry(value);
    if (!entry) return Error{entry.error()};
    pending.push_back(std::move(entry).value());
  }
  return pending;
}

std::vector<ScheduledNotification> load_pending_file(const std::filesystem::path& path) {
  const FileRead read = read_regular_file(path, kMaxPendingFileBytes, Symlinks::follow);
  if (!read.ok() && read.problem->kind == FileReadProblem::Kind::missing) return {};
  if (read.ok())
    if (auto pending = pending_from_text(read.bytes)) return std::move(pending).value();
  (void)keep_aside(path);
  return {};
}

Result<void> save_pending_file(const std::filesystem::path& path,
                               const std::vector<ScheduledNotification>& pending) {
  return save_file_atomically(path, pending_to_text(pending));
}

}  // namespace quillo
