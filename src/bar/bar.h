#pragma once
// The capture bar window `bar` (a floating panel).

#include <string_view>
#include <vector>

#include "app/command.h"
#include "app/windows.h"

namespace quillo {

// Builds window `bar`, themes it and makes it a panel that hides when it loses the keyboard. Answers the
// cause of a failure only (the caller names the step).
Result<void> create_bar(App& app);
void show_bar(App& app);  // any thread
void hide_bar(App& app);  // any thread
bool bar_is_visible(App& app);
// Commands `bar_show`, `bar_hide`, `bar_resize`, `bar_state`.
std::vector<Command> bar_commands();

// Window `bar` lost the keyboard (main thread): its delegate hides it shortly after, from the event loop.
void on_bar_focus_lost(App& app);

// Main-thread steps, posted by show_bar and hide_bar.
void position_and_show_bar(App& app);
void hide_bar_panel(App& app);
// Starts a short-lived thread whose only work is hide_bar.
void spawn_bar_hide(App& app);
// The height bar_resize gives window `bar`: 72 to 180, 72 when not finite.
double bar_height_for(double requested);

}  // namespace quillo
