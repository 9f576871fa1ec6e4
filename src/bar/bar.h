#pragma once
// The capture bar window `bar` (a floating panel).

#include <vector>

#include "main/app.h"
#include "main/command.h"

namespace quillo {

Result<void> create_bar(App& app);
void show_bar(App& app);  // any thread
void hide_bar(App& app);  // any thread
bool bar_is_visible(App& app);
// Commands `bar_show`, `bar_hide`, `bar_resize`, `bar_state`.
std::vector<Command> bar_commands();

}  // namespace quillo
