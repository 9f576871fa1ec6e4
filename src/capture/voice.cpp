/*
 * Starts and finishes voice notes. toggle_voice either tells a visible bar to toggle, or queues
 * voice_start for the bar's page and then shows the bar. bar_submit_voice, reached through its
 * command, checks and decodes the recording, stores it, turns the bar into a toast and sends the
 * next outbox record.
 */
#include "capture/voice.h"

#include "app/windows.h"
#include "bar/bar.h"
#include "capture/capture.h"
#include "capture/capture_limits.h"
#include "capture/store_capture.h"
#include "outbox/delivery.h"
#include "outbox/outbox.h"
#include "support/base64.h"
#include "toast/toast.h"
#include "tray/tray.h"

namespace quillo {

void toggle_voice(App& app) {
  // With no bar window, the press does nothing.
  if (!app.platform.window_exists(kBarWindow)) return;
  if (bar_is_visible(app)) {
    (void)app.platform.emit("voice_toggle", Json(nullptr));
    return;
  }
  // The bar's page may still be loading (a busy machine, just after start): the press waits for it.
  (void)app.platform.emit_when_listening(kBarWindow, "voice_start", Json(nullptr));
  show_bar(app);
}

bool bar_submit_voice(App& app, std::string_view base64, std::string_view mime) {
  // Too long to hold 6 MiB is refused before anything is decoded.
  if (base64.size() > base64_encoded_length(kMaxCaptureBytes)) return false;
  const auto bytes = base64_decode_strict(base64);
  if (!bytes || !capture_size_allowed(bytes->size())) return false;
  // The given mime goes through data_url_mime before it is stored.
  if (!store_capture(app, "voice", *bytes, data_url_mime(mime))) return false;
  // The toast is shown before the bar is hidden.
  show_toast(app, ToastPlacement{ToastPlacement::Tag::morph});
  hide_bar(app);
  refresh_tray_status(app);
  send_next_outbox_record(app);
  return true;
}

std::vector<Command> capture_commands() {
  return {
      {"bar_submit_voice",
       [](App& app, const Json& args) -> IpcAnswer {
         auto base64 = arg(args, "base64", "bar_submit_voice", decode_string);
         if (!base64) return Error{base64.error()};
         auto mime = arg(args, "mime", "bar_submit_voice", decode_string);
         if (!mime) return Error{mime.error()};
         // Only missing or wrongly typed arguments give an error; otherwise the answer is true or
         // false.
         return Json(bar_submit_voice(app, *base64, *mime));
       }},
  };
}

}  // namespace quillo
