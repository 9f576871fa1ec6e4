#pragma once
// The tray icon and its menu: the items, their texts and the status line.

#include <mutex>
#include <string_view>

#include "app/app.h"
#include "state/ui.h"

namespace quillo {

struct TrayState {
  std::mutex waiting_shown_mutex;
  bool waiting_shown = false;  // item `waiting` is in the menu
  std::mutex update_shown_mutex;
  bool update_shown = false;  // item `update` is in the menu
};

Result<void> build_tray(App& app);
// Brings the status line up to date with the outbox. Call with the outbox lock released.
void refresh_tray_status(App& app);
// Sets the six item texts from the given (cleaned) Ui.
void relabel_tray(App& app, const Ui& ui);

}  // namespace quillo
