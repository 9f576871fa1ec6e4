#pragma once
// The tray's `update` item: put directly above `quit` once an update waits, and never taken away.

#include <functional>

#include "app/app.h"

namespace quillo {

// Adds the item when `update_waits` answers true and the item is not in the menu yet. `update_waits` is
// asked while the item's flag is held.
void offer_update_item(App& app, const std::function<bool()>& update_waits);

}  // namespace quillo
