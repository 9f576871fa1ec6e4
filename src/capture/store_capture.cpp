/*
 * Stores a captured payload as an outbox record while the outbox lock is held; with no app state,
 * nothing is stored and the answer is false.
 */
#include "capture/store_capture.h"

#include "outbox/outbox_store.h"
#include "state/app_state.h"

namespace quillo {

bool store_capture(App& app, std::string_view kind, std::span<const uint8_t> bytes, std::string_view mime) {
  if (!app.state) return false;
  auto outbox = app.state->outbox.lock();
  return store_outbox_payload(*outbox, app.platform, kind, bytes, mime).has_value();
}

}  // namespace quillo
