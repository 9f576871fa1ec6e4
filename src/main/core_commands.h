#pragma once
// The application core's IPC commands: set_ui, boot_state, desktop_info, web_ready, show_main,
// open_external, get_autostart, set_autostart.

#include <vector>

#include "app/command.h"

namespace quillo {

std::vector<Command> core_commands();

}  // namespace quillo
