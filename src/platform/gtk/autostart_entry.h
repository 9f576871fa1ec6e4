#pragma once
// Launch at login: an XDG autostart entry, "<identifier>.desktop" in the user's autostart folder, that starts
// the running executable without arguments.

#include <string>
#include <string_view>

namespace quillo::gtk {

// The Exec value for one program path: quoted and escaped as the desktop entry format asks, so that paths
// with spaces, quotes, backslashes, dollars or percent signs start exactly that program.
std::string desktop_exec_value(std::string_view program);

// The whole desktop entry.
std::string autostart_entry_text(std::string_view name, std::string_view program);

}  // namespace quillo::gtk
