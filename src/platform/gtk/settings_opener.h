#pragma once
// Starts a desktop settings program without waiting for it to end: settings programs stay open.

#include <chrono>
#include <string>
#include <vector>

namespace quillo::gtk {

// Tries each argument vector in turn (its program looked up in PATH, no shell) and answers true for the
// first that starts and has not failed (exited with a non-zero status, or been killed) within `grace`.
// False when none is installed or none lasts. Blocks for up to `grace` per program tried.
bool start_settings_program(const std::vector<std::vector<std::string>>& candidates,
                            std::chrono::milliseconds grace);

// GNOME's notification settings, then KDE's.
std::vector<std::vector<std::string>> notification_settings_programs();

}  // namespace quillo::gtk
