#pragma once
// Capturing a screenshot or a voice note: the two actions the tray and the shortcuts start.

#include <vector>

#include "app/command.h"

namespace quillo {

// Hides the bar, then lets the user drag out a part of the screen on a thread of its own; the picture is
// stored as an image note, confirmed by a toast near the drag, and sent. Main thread.
void start_screenshot(App& app);
// Opens the bar recording, or tells the visible bar's page to stop (and send) or start. Main thread.
void toggle_voice(App& app);
// Command `bar_submit_voice`.
std::vector<Command> capture_commands();

}  // namespace quillo
