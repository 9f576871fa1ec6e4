#pragma once
// What the tray's menu items do.

#include <string_view>

#include "app/app.h"

namespace quillo {

void on_tray_menu_event(App& app, std::string_view id);

}  // namespace quillo
