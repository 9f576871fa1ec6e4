#pragma once
// The tray's `update` item: put directly above `quit` while an update waits to be installed, and taken out
// again once none does (its install was refused or failed).

#include <functional>

#include "app/app.h"

namespace quillo {

// Adds the item when `update_waits` answers true and the item is not in the menu yet.
void offer_update_item(App& app, const std::function<bool()>& update_waits);
// Takes the item out when `update_waits` answers false and the item is in the menu.
void withdraw_update_item(App& app, const std::function<bool()>& update_waits);

}  // namespace quillo
