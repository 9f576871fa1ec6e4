#include "outbox/capture_result.h"

#include <algorithm>

#include "bar/bar.h"
#include "outbox/delivery.h"
#include "outbox/outbox.h"
#include "outbox/outbox_file.h"
#include "outbox/outbox_store.h"
#include "support/json_read.h"
#include "tray/tray.h"

namespace quillo {
namespace {

constexpr uint32_t kRefusalsBeforeGivingUp = 5;

enum class FollowUp { none, next_step, give_back };

}  // namespace

Result<CaptureResult> decode_capture_result(const Json& value) {
  CaptureResult result;
  FieldReader reader(value, "struct CaptureResult");
  reader.required("id", result.id);
  reader.required("ok", result.ok);
  reader.optional("reason", result.reason);
  if (auto done = reader.finish(); !done) return Error{done.error()};
  return result;
}

void apply_capture_result(App& app, const CaptureResult& result) {
  if (!app.state) return;
  FollowUp follow_up = FollowUp::none;
  std::string given_back_text;
  const bool bar_exists = app.platform.window_exists(kBarWindow);
  {
    auto outbox = app.state->outbox.lock();
    const MonotonicTime now = app.platform.monotonic_now();
    auto& records = outbox->records;
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const Quil& q) { return q.id == result.id; });
    if (it != records.end()) {
      const auto index = static_cast<size_t>(it - records.begin());
      Quil& quil = *it;
      if (result.ok || result.reason == "empty") {
        remove_outbox_record(*outbox, index);
        follow_up = FollowUp::next_step;
      } else {
        quil.in_flight_since.reset();
        if (result.reason == "offline") {
          quil.tries = count_one_more(quil.tries);
          quil.next_attempt_at = now + retry_backoff(quil.tries);
          (void)save_outbox(*outbox);
        } else if (result.reason == "signed_out" || result.reason == "pro_required") {
          quil.held = true;
          (void)save_outbox(*outbox);
        } else {
          quil.refusals = count_one_more(quil.refusals);
          quil.tries = count_one_more(quil.tries);
          // Words go only where the user sees them again: with no bar to take them, the note stays.
          const bool can_give_up = quil.text.empty() || bar_exists;
          if (quil.refusals >= kRefusalsBeforeGivingUp && can_give_up) {
            Quil removed = remove_outbox_record(*outbox, index);
            if (removed.text.empty()) {
              follow_up = FollowUp::next_step;
            } else {
              follow_up = FollowUp::give_back;
              given_back_text = std::move(removed.text);
            }
          } else {
            quil.next_attempt_at = now + retry_backoff(quil.tries);
            (void)save_outbox(*outbox);
          }
        }
      }
    }
  }
  refresh_tray_status(app);
  switch (follow_up) {
    case FollowUp::next_step:
      send_next_outbox_record(app);
      break;
    case FollowUp::give_back:
      (void)app.platform.emit("returned", Json{{"reason", "failed"}, {"text", given_back_text}});
      show_bar(app);
      break;
    case FollowUp::none:
      break;
  }
}

}  // namespace quillo
