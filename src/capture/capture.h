#pragma once
// Capturing a screenshot or a voice note: the two actions the tray and the shortcuts start.

#include <vector>

#include "app/command.h"

namespace quillo {

// Hides the bar, then lets the user drag out a part of the screen on a thread of its own; the picture is
// stored as an image note, confirmed by a toast near the drag, and sent. Main thread.
void start_screenshot(App& app);
// On the way out, once the event loop has ended: ends a capture program still running and removes the
// private directories of the screenshots under way, which the end of the process would leave behind.
void end_screenshots(App& app);
// At start, in the one running instance of the user: removes the screenshot directories that an earlier
// run of this user left in the temporary directory.
void remove_left_over_screenshots();
// Opens the bar recording, or tells the visible bar's page to stop (and send) or start. Main thread.
void toggle_voice(App& app);
// Command `bar_submit_voice`.
std::vector<Command> capture_commands();

}  // namespace quillo
