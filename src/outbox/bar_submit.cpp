#include "outbox/bar_submit.h"

#include "bar/bar.h"
#include "outbox/outbox.h"
#include "outbox/outbox_store.h"
#include "support/utf8.h"
#include "toast/toast.h"
#include "tray/tray.h"

namespace quillo {

bool bar_submit(App& app, std::string_view text) {
  if (!app.state) return false;
  const std::string_view note = utf8_prefix(text, kMaxNoteCharacters);
  {
    auto outbox = app.state->outbox.lock();
    if (!append_outbox_record(*outbox, app.platform, "text", note, std::nullopt, std::nullopt)) return false;
  }
  show_toast(app, ToastPlacement{ToastPlacement::Tag::morph});
  hide_bar(app);
  refresh_tray_status(app);
  send_next_outbox_record(app);
  return true;
}

}  // namespace quillo
