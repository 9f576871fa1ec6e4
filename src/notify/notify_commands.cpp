#include "notify/blocking_call.h"
#include "notify/notify.h"
#include "notify/notify_state.h"
#include "notify/request.h"
#include "panel/helper_threads.h"
#include "platform/answer_text.h"

namespace quillo {
namespace {

using std::chrono::seconds;

constexpr auto kSystemWait = seconds(10);

// Runs a command's task off the main thread; `failed` answers when no thread could be started. The task
// touches only the platform, which outlives every call.
void start_task(IpcResolver resolve, Json failed, std::function<Json()> task) {
  auto shared = std::make_shared<IpcResolver>(std::move(resolve));
  if (!spawn_helper_thread(nullptr, [shared, task = std::move(task)] { (*shared)(task()); }))
    (*shared)(std::move(failed));
}

std::string authorization_word(NotificationAuthorization status) {
  switch (status) {
    case NotificationAuthorization::not_determined:
      return "undetermined";
    case NotificationAuthorization::denied:
      return "denied";
    case NotificationAuthorization::authorized:
      return "granted";
  }
  return "denied";
}

std::string query_notification_authorization(Platform& platform, const std::shared_ptr<NotifyState>& notify) {
  const auto center = notification_center(platform, notify);
  if (!center) return "unsupported";
  return call_with_deadline<std::string>([center] { return authorization_word(center->authorization()); },
                                         kSystemWait, "denied");
}

// The center's form of an accepted request; none when a one-shot's delay is not positive.
std::optional<NotificationRequest> center_request(const Request& request, double now_ms) {
  NotificationRequest out{request.identifier, request.title, request.body, user_info_for(request), {}};
  switch (request.trigger.type) {
    case Trigger::Type::date: {
      const double delay = (request.trigger.date - now_ms) / 1000.0;
      if (!(delay > 0)) return std::nullopt;
      out.trigger = IntervalTrigger{delay};
      break;
    }
    case Trigger::Type::daily:
      out.trigger = CalendarTrigger{std::nullopt, request.trigger.hour, request.trigger.minute};
      break;
    case Trigger::Type::weekly:
      out.trigger = CalendarTrigger{request.trigger.weekday, request.trigger.hour, request.trigger.minute};
      break;
  }
  return out;
}

void notify_schedule(App& app, const Json& args, IpcResolver resolve) {
  auto request = arg(args, "request", "notify_schedule", request_from_json);
  if (!request) return resolve(Error{request.error()});
  const double now_ms = current_time_ms(app.platform.wall_now());
  if (!validate_request(*request, now_ms)) return resolve(Json(false));
  start_task(std::move(resolve), Json(false),
             [&platform = app.platform, notify = app.notify, request = std::move(request).value(),
              now_ms]() -> Json {
               const auto center = notification_center(platform, notify);
               if (!center) return false;
               auto scheduled = center_request(request, now_ms);
               if (!scheduled) return false;
               return call_with_deadline<bool>(
                   [center, scheduled = std::move(*scheduled)] { return center->add(scheduled).ok(); },
                   kSystemWait, false);
             });
}

void notify_list(App& app, const Json&, IpcResolver resolve) {
  const Json empty = answer_with_text("[]");
  start_task(std::move(resolve), empty, [&platform = app.platform, notify = app.notify, empty]() -> Json {
    const auto center = notification_center(platform, notify);
    if (!center) return empty;
    auto pending = call_with_deadline<std::optional<std::vector<NotificationRequest>>>(
        [center] { return std::optional(center->pending()); }, kSystemWait, std::nullopt);
    if (!pending) return empty;
    return answer_with_text(requests_to_list_text(requests_from_array(*pending)));
  });
}

void notify_cancel(App& app, const Json& args, IpcResolver resolve) {
  auto identifiers = arg(args, "identifiers", "notify_cancel", decode_string_list);
  if (!identifiers) return resolve(Error{identifiers.error()});
  start_task(std::move(resolve), Json(false),
             [&platform = app.platform, notify = app.notify,
              identifiers = std::move(identifiers).value()]() -> Json {
               const auto center = notification_center(platform, notify);
               if (!center) return false;
               // False when the removal could not be kept: then nothing was cancelled.
               return call_with_deadline<bool>(
                   [center, identifiers] { return center->remove_pending(identifiers).ok(); }, kSystemWait,
                   false);
             });
}

void notify_permission(App& app, const Json&, IpcResolver resolve) {
  start_task(std::move(resolve), Json("unsupported"),
             [&platform = app.platform, notify = app.notify]() -> Json {
               return query_notification_authorization(platform, notify);
             });
}

// Off the main thread: the settings programs stay open, and waiting for them would freeze the application.
void notify_open_settings(App& app, const Json&, IpcResolver resolve) {
  start_task(std::move(resolve), Json(false),
             [&platform = app.platform]() -> Json { return platform.open_notification_settings(); });
}

IpcAnswer notify_take_response(App& app, const Json&) {
  auto parked = take_parked_response(app);
  return parked ? std::move(*parked) : Json(nullptr);
}

}  // namespace

std::vector<Command> notify_commands() {
  return {
      {"notify_list", nullptr, notify_list},
      {"notify_cancel", nullptr, notify_cancel},
      {"notify_schedule", nullptr, notify_schedule},
      {"notify_permission", nullptr, notify_permission},
      // This desktop has no permission prompt: the answer is the status as it stands.
      {"notify_request_permission", nullptr, notify_permission},
      {"notify_open_settings", nullptr, notify_open_settings},
      {"notify_take_response", notify_take_response},
  };
}

}  // namespace quillo
